# Shared build settings for Quillmark's own targets.

set(QM_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
get_filename_component(QM_SOURCE_DIR ${QM_SOURCE_DIR} ABSOLUTE)
set(QM_RESOURCES_DIR ${QM_SOURCE_DIR}/resources)
# Install places (bin, share, lib, man) follow the FHS under the prefix.
include(GNUInstallDirs)

if(QM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings are errors in our code only; third-party headers come in as SYSTEM.
function(qm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
    -Wnon-virtual-dtor -Woverloaded-virtual -Werror)
  # GCC 12 at -O3 reports impossible overlaps inside std::string's inlined
  # copies (-Wrestrict) and uninitialised std::optional payloads; false
  # alarms, kept as warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=maybe-uninitialized)
  endif()
endfunction()

# qm_allocator(TARGET): a program's malloc and free come from mimalloc when it is on.
function(qm_allocator target)
  if(QM_MIMALLOC)
    target_link_libraries(${target} PRIVATE mimalloc)
  endif()
endfunction()

# qm_library(NAME SOURCES ... [DEPS ...] [PKG ...])
# A layer folder is one static library; DEPS are other qm libraries or targets,
# PKG are pkg-config module names.
function(qm_library name)
  cmake_parse_arguments(QM "" "" "SOURCES;DEPS;PKG" ${ARGN})
  add_library(${name} STATIC ${QM_SOURCES})
  target_include_directories(${name} PUBLIC ${QM_SOURCE_DIR})
  foreach(pkg IN LISTS QM_PKG)
    string(MAKE_C_IDENTIFIER "${pkg}" pkgid)
    if(NOT TARGET PkgConfig::${pkgid})
      pkg_check_modules(${pkgid} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
    target_link_libraries(${name} PUBLIC PkgConfig::${pkgid})
  endforeach()
  if(QM_DEPS)
    target_link_libraries(${name} PUBLIC ${QM_DEPS})
  endif()
  qm_warnings(${name})
endfunction()

# qm_test(NAME SOURCES ... DEPS ... [LABELS ...]): one GoogleTest executable
# registered with CTest.
function(qm_test name)
  cmake_parse_arguments(QM "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${QM_SOURCES})
  target_link_libraries(${name} PRIVATE ${QM_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  qm_allocator(${name})
  target_compile_definitions(${name} PRIVATE
    QM_TEST_DATA_DIR="${QM_SOURCE_DIR}/tests/data"
    QM_RESOURCES_DIR="${QM_RESOURCES_DIR}"
    QM_SHARED_TOOLS_DIR="${QM_SOURCE_DIR}/../shared/tools")
  qm_warnings(${name})
  if(NOT QM_TIMEOUT)
    set(QM_TIMEOUT 300)
  endif()
  set(labels "")
  if(QM_LABELS)
    set(labels LABELS "${QM_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${QM_TIMEOUT}
    ENVIRONMENT "QM_RESOURCES_DIR=${QM_RESOURCES_DIR}" ${labels})
endfunction()

# qm_bench(NAME SOURCES ... DEPS ...): one Google Benchmark executable.
function(qm_bench name)
  cmake_parse_arguments(QM "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${QM_SOURCES})
  target_link_libraries(${name} PRIVATE ${QM_DEPS} benchmark::benchmark benchmark::benchmark_main)
  qm_allocator(${name})
  target_compile_definitions(${name} PRIVATE
    QM_RESOURCES_DIR="${QM_RESOURCES_DIR}"
    QM_TOOLS_DIR="${QM_SOURCE_DIR}/tools")
  qm_warnings(${name})
endfunction()
