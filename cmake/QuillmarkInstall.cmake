# The programs' version, where the installed programs find their files, the
# desktop integration and manuals, and the Debian package. Included after the
# components, so their targets exist.

# The installed programs find their resources and the widget plug-in relative
# to their own place, so a prefix can be moved (or be a package's /usr).
function(qm_relative_to_bindir out path)
  file(RELATIVE_PATH rel "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${path}")
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()
qm_relative_to_bindir(QM_INSTALLED_RESOURCES "${CMAKE_INSTALL_DATADIR}/quillmark/resources")
qm_relative_to_bindir(QM_INSTALLED_PLUGINS "${CMAKE_INSTALL_LIBDIR}/quillmark")

# Set on the one source file that needs each, so nothing else is rebuilt.
if(TARGET qm_foundation)
  set_property(SOURCE ${QM_SOURCE_DIR}/platform/foundation/Resources.cpp TARGET_DIRECTORY qm_foundation
    APPEND PROPERTY COMPILE_DEFINITIONS QM_INSTALLED_RESOURCES_FROM_BIN="${QM_INSTALLED_RESOURCES}")
endif()
if(TARGET qm_widgethost)
  # The widget host finds the plug-in and its window program there; the window
  # program, installed beside the plug-in, finds the planner in the programs' folder.
  set_property(SOURCE ${QM_SOURCE_DIR}/platform/widgethost/WidgetPlugin.cpp ${QM_SOURCE_DIR}/platform/widgethost/main.cpp
    TARGET_DIRECTORY qm_widgethost
    APPEND PROPERTY COMPILE_DEFINITIONS QM_INSTALLED_PLUGINS_FROM_BIN="${QM_INSTALLED_PLUGINS}")
  file(RELATIVE_PATH QM_INSTALLED_BIN_FROM_PLUGINS "/prefix/${CMAKE_INSTALL_LIBDIR}/quillmark"
    "/prefix/${CMAKE_INSTALL_BINDIR}")
  set_property(SOURCE ${QM_SOURCE_DIR}/platform/widgethost/PlannerLauncher.cpp TARGET_DIRECTORY qm_widgethost
    APPEND PROPERTY COMPILE_DEFINITIONS QM_INSTALLED_BIN_FROM_PLUGINS="${QM_INSTALLED_BIN_FROM_PLUGINS}")
endif()
foreach(program quillmark-app quillmark-widget-host quillmark-widget-window)
  if(TARGET ${program})
    target_compile_definitions(${program} PRIVATE QM_VERSION="${PROJECT_VERSION}")
  endif()
endforeach()

# The desktop entry registers the planner for QuillmarkNew:// and
# QuillmarkToday://; the metainfo describes it to software centres.
# Both are part of the widget component too (the widget's links open the planner).
install(FILES ${QM_RESOURCES_DIR}/desktop/quillmark.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT widget)
install(FILES ${QM_RESOURCES_DIR}/desktop/quillmark.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT widget)
install(FILES ${QM_RESOURCES_DIR}/desktop/org.quillmark.Quillmark.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The alarm notifier starts at login: an XDG autostart entry for desktops that
# read them, a systemd user unit for sessions with a graphical-session target.
# A package (prefix /usr) puts them where desktops and systemd look (/etc/xdg,
# /usr/lib/systemd); another prefix keeps them under itself.
if(TARGET quillmark-alarms)
  set(QM_ALARMS_EXEC "${CMAKE_INSTALL_FULL_BINDIR}/quillmark-alarms")
  configure_file(${QM_RESOURCES_DIR}/desktop/quillmark-alarms.service.in
    ${CMAKE_BINARY_DIR}/desktop/quillmark-alarms.service @ONLY)
  # The entry finds the program on PATH, so a moved prefix still starts it.
  set(QM_ALARMS_EXEC "quillmark-alarms")
  configure_file(${QM_RESOURCES_DIR}/desktop/quillmark-alarms.desktop.in
    ${CMAKE_BINARY_DIR}/desktop/quillmark-alarms.desktop @ONLY)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(QM_AUTOSTART_DIR /etc/xdg/autostart)
    set(QM_USER_UNIT_DIR lib/systemd/user)
  else()
    set(QM_AUTOSTART_DIR ${CMAKE_INSTALL_SYSCONFDIR}/xdg/autostart)
    set(QM_USER_UNIT_DIR ${CMAKE_INSTALL_DATADIR}/systemd/user)
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/desktop/quillmark-alarms.desktop DESTINATION ${QM_AUTOSTART_DIR})
  install(FILES ${CMAKE_BINARY_DIR}/desktop/quillmark-alarms.service DESTINATION ${QM_USER_UNIT_DIR})
endif()
foreach(page quillmark-app quillmark-widget-host quillmark-sync quillmark-alarms)
  configure_file(${QM_RESOURCES_DIR}/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# scripts/package.sh: cpack -G DEB in a tree configured with prefix /usr.
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VENDOR "Quillmark")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "week planner that looks and turns like a paper diary")
set(CPACK_PACKAGE_DESCRIPTION "Quillmark shows your week on two facing pages of a paper diary, with a page
curl to turn weeks, month pages, day pages, overdue reminders, a title search
and eight paper themes. It reads and writes your calendars in the vdir format
that khal, todoman and vdirsyncer use. A Today widget shows today's events in a
small window or as lines of text for status bars.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillmark developers <quillmark@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries (dpkg-shlibdeps); these are what
# they load at run time: a font to draw with and the SVG image loader.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core | fonts-noto-core, librsvg2-common")
# xdg-open for links and the software centre; without it they are not offered.
# vdirsyncer for quillmark-sync (the planner works without it).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, vdirsyncer")
include(CPack)
