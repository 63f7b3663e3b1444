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

# One name ties the planner's window to its launcher: the desktop entry's file
# name and icon, the metainfo's ID, X11's WM_CLASS and Wayland's app_id.
set(QM_APPLICATION_ID org.quillmark.Quillmark)
if(TARGET quillmark-app)
  target_compile_definitions(quillmark-app PRIVATE QM_APPLICATION_ID="${QM_APPLICATION_ID}")
endif()
# The widget's window has a desktop entry of its own, named after it.
if(TARGET quillmark-widget-window)
  target_compile_definitions(quillmark-widget-window PRIVATE QM_APPLICATION_ID="${QM_APPLICATION_ID}.Today")
endif()
# Where the project lives: the metainfo's home page, bug tracker and screenshots, and the copyright file's source.
set(QM_PROJECT_URL "https://github.com/quillmark/quillmark" CACHE STRING "The project's home page (a repository)")
set(QM_PROJECT_IMAGES_URL "${QM_PROJECT_URL}/raw/main/docs/images")

# The desktop entry registers the planner for QuillmarkNew:// and
# QuillmarkToday://; the metainfo describes it to software centres.
# Both are part of the widget component too (the widget's links open the planner).
install(FILES ${QM_RESOURCES_DIR}/desktop/${QM_APPLICATION_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT widget)
install(FILES ${QM_RESOURCES_DIR}/desktop/${QM_APPLICATION_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT widget)
configure_file(${QM_RESOURCES_DIR}/desktop/${QM_APPLICATION_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/desktop/${QM_APPLICATION_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${QM_APPLICATION_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Who makes the package: its Maintainer, the changelog's signature and the copyright file's contact.
set(QM_PACKAGE_MAINTAINER "Quillmark developers <developers@quillmark.org>" CACHE STRING
  "Name and address of the Debian package's maintainer")
# Documents are compressed as Debian wants them, without a time stamp so that
# the same sources make the same files.
find_program(QM_GZIP gzip REQUIRED)
function(qm_gzip source target)
  execute_process(COMMAND ${QM_GZIP} -9 -n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source}: ${failed}")
  endif()
endfunction()
# The widget's window has an entry of its own; its autostart entry is only
# offered, in the programs' share folder, for the user to copy to
# ~/.config/autostart: nothing starts at login unless the user asks.
install(FILES ${QM_RESOURCES_DIR}/desktop/org.quillmark.Quillmark.Today.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT widget)
install(FILES ${QM_RESOURCES_DIR}/desktop/autostart/org.quillmark.Quillmark.Today.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmark/autostart COMPONENT widget)
# The alarm notifier starts at login: an XDG autostart entry for desktops that
# read them, a systemd user unit for sessions with a graphical-session target.
# Under /usr (a package) the entry goes to /etc/xdg/autostart, elsewhere under
# the prefix; the unit to share/systemd/user, where systemd looks.
if(TARGET quillmark-alarms)
  set(QM_ALARMS_EXEC "${CMAKE_INSTALL_FULL_BINDIR}/quillmark-alarms")
  configure_file(${QM_RESOURCES_DIR}/desktop/quillmark-alarms.service.in
    ${CMAKE_BINARY_DIR}/desktop/quillmark-alarms.service @ONLY)
  # The entry finds the program on PATH, so a moved prefix still starts it.
  set(QM_ALARMS_EXEC "quillmark-alarms")
  configure_file(${QM_RESOURCES_DIR}/desktop/quillmark-alarms.desktop.in
    ${CMAKE_BINARY_DIR}/desktop/quillmark-alarms.desktop @ONLY)
  # The prefix is known only when installing (a package may be staged under its
  # own ".../usr"): a prefix ending in usr has its configuration beside it, as
  # /usr has /etc; file(INSTALL) puts DESTDIR in front by itself.
  install(CODE "
    set(qm_prefix \"\${CMAKE_INSTALL_PREFIX}\")
    if(qm_prefix MATCHES \"/usr/?$\")
      get_filename_component(qm_etc \"\${qm_prefix}/../etc\" ABSOLUTE)
    else()
      set(qm_etc \"\${qm_prefix}/etc\")
    endif()
    file(INSTALL DESTINATION \"\${qm_etc}/xdg/autostart\" TYPE FILE
         FILES \"${CMAKE_BINARY_DIR}/desktop/quillmark-alarms.desktop\" RENAME ${QM_APPLICATION_ID}.Alarms.desktop)
  ")
  install(FILES ${CMAKE_BINARY_DIR}/desktop/quillmark-alarms.service DESTINATION ${CMAKE_INSTALL_DATADIR}/systemd/user)
endif()
foreach(page quillmark-app quillmark-widget-host quillmark-sync quillmark-alarms)
  configure_file(${QM_RESOURCES_DIR}/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  qm_gzip(${CMAKE_BINARY_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# /usr/share/doc/quillmark: the README, the license as a machine-readable
# copyright file and the changelog.
set(QM_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillmark)
configure_file(${QM_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
configure_file(${QM_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
qm_gzip(${CMAKE_BINARY_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${QM_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DESTINATION ${QM_DOC_DIR})

# Shell completions for every program, from one table (packaging/completions.py).
find_program(QM_PYTHON3 python3 REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QM_SOURCE_DIR}/packaging/completions.py)
execute_process(COMMAND ${QM_PYTHON3} ${QM_SOURCE_DIR}/packaging/completions.py ${CMAKE_BINARY_DIR}/completions
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "packaging/completions.py failed: ${failed}")
endif()
file(GLOB QM_BASH_COMPLETIONS ${CMAKE_BINARY_DIR}/completions/bash/*)
file(GLOB QM_ZSH_COMPLETIONS ${CMAKE_BINARY_DIR}/completions/zsh/_*)
install(FILES ${QM_BASH_COMPLETIONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${QM_ZSH_COMPLETIONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QM_PROJECT_URL}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries (dpkg-shlibdeps); these are what
# they load at run time: a font to draw with and the SVG image loader.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core | fonts-noto-core, librsvg2-common")
# xdg-open for links and the software centre; without it they are not offered.
# vdirsyncer for quillmark-sync (the planner works without it). Noto's CJK and
# colour emoji fonts, so that such titles are not boxes. libdecor's Cairo
# plug-in draws the title bar on Wayland desktops that leave it to the program.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "xdg-utils, vdirsyncer, fonts-noto-cjk, fonts-noto-color-emoji, libdecor-0-plugin-1-cairo")
# The notifier's autostart entry is the package's one file in /etc: a conffile, kept as the admin left it.
if(TARGET quillmark-alarms)
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "/etc/xdg/autostart/${QM_APPLICATION_ID}.Alarms.desktop\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)
endif()
include(CPack)
