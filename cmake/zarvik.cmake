# Shared build settings and the helpers each folder's CMakeLists.txt uses.

# File names in the program (messages of the libraries' checks, debug information) are written
# relative to the source tree, so no source or build path is compiled in and a build can be
# moved or installed (the install tests check it).
add_compile_options("-ffile-prefix-map=${CMAKE_BINARY_DIR}/=" "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")

# g++ collects its garbage each time its heap has grown by ggc-min-expand % past the last
# collection and is larger than ggc-min-heapsize, which is at most 128 MB by default; a file
# built with the precompiled header (140 MB) is above that from its first line, so g++ collects
# over and over while it compiles a unity batch. With 512 MB it collects a few times: the large
# unity batches compile 2 to 15 % faster (about 6 % on average), and each compiler takes up to
# 30 % more memory (1.1 GB for the largest batch instead of 0.87). The generated code is the same.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:--param=ggc-min-heapsize=524288>)
endif()

# Debug information of RelWithDebInfo builds: line tables and function names (-g1), which is what
# backtraces, sanitizer reports and profiles need to name files and lines. The full information
# (types and local variables, for stepping through the code in a debugger) comes with
# -DZARVIK_FULL_DEBUG_INFO=ON; writing it took over a third of each compile, as the JSON and
# registry templates describe a great many types.
if(NOT ZARVIK_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# The programs and tests link with mold when it is installed (tools/setup.sh installs it): the
# GNU linker spends seconds on each of the larger executables' debug information, mold a
# fraction of one. -DZARVIK_LINKER=default keeps the compiler's own choice.
set(ZARVIK_LINKER "mold" CACHE STRING "linker for the executables: mold, or default for the compiler's own")
if(ZARVIK_LINKER STREQUAL "mold")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=mold ZK_HAVE_MOLD)
  if(ZK_HAVE_MOLD)
    add_link_options(-fuse-ld=mold)
  else()
    message(STATUS "mold not found: linking with the compiler's default linker")
  endif()
endif()

add_library(zk_options INTERFACE)
target_compile_options(zk_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(ZARVIK_WERROR)
  target_compile_options(zk_options INTERFACE -Werror)
endif()
if(ZARVIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZARVIK_FUZZ needs clang (cmake --preset fuzz)")
  endif()
  target_compile_options(zk_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
  target_link_options(zk_options INTERFACE -fsanitize=address,undefined)
endif()
if(ZARVIK_SANITIZE)
  target_compile_options(zk_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zk_options INTERFACE -fsanitize=address,undefined)
  target_sources(zk_options INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${PROJECT_SOURCE_DIR}/src/platform/sanitizer_default_options.cpp>)
endif()
target_include_directories(zk_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(zk_options INTERFACE GLM_ENABLE_EXPERIMENTAL GLM_FORCE_SILENT_WARNINGS)

# The test programs' own code (test cases, fixtures) is optimised for debugging (-Og), less than
# the libraries they test, which stay at -O2: it compiles in about 60 % of the time, and the
# test run, which spends its time in the libraries, takes no longer. Linked PRIVATE by each
# test target (so nothing that links one inherits it) and by the test precompiled header,
# which must be built with the same flags as its users.
add_library(zk_test_code INTERFACE)
target_compile_options(zk_test_code INTERFACE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)

# The loadable modules (zk_module) are built beside the zarvik executable, where it looks first.
set(ZARVIK_MODULE_DIR ${CMAKE_BINARY_DIR}/src/cli)

# A program of the build tree outside ZARVIK_MODULE_DIR (a test, a benchmark) finds the media
# module where every program looks, beside itself: a symbolic link there names the one the build
# makes, so it is never a stale copy. The program is not changed; an installed zarvik finds the
# module in lib/zarvik/.
function(zk_media_module_beside target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT dir STREQUAL ZARVIK_MODULE_DIR)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${ZARVIK_MODULE_DIR}/zarvik-media.so ${dir}/zarvik-media.so SYMBOLIC)
  endif()
  add_dependencies(${target} zk_media_module)
endfunction()
# The program finds its read-only files at run time (src/platform/files/install_layout.h);
# in a build tree through this file, which names the source tree's data, the packed store and
# what the build makes (the demo's video, the shipped targets' features).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/zarvik-build-tree.txt
  CONTENT "data=${PROJECT_SOURCE_DIR}/data\ncontent=${CMAKE_BINARY_DIR}/content\ndemo=${CMAKE_BINARY_DIR}/demo\nimage-targets=${CMAKE_BINARY_DIR}/image-targets\n" @ONLY)

# Adds every subfolder of the current source folder that has a CMakeLists.txt.
function(zk_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zk_library(NAME DIRS dir... DEPS target...)
# A static library of every .cpp in the given folders (relative to the current one).
function(zk_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(SORT sources)
  if(NOT sources)
    # A folder with headers only (or not written yet).
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE zk_options ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC zk_options ${ARG_DEPS})
endfunction()

# zk_test(NAME [WITHOUT_MEDIA_MODULE] DIRS dir... DEPS target...)
# A GoogleTest executable of every .cpp in the given folders, registered with CTest; it finds
# the media module unless WITHOUT_MEDIA_MODULE (a test of a program without it).
function(zk_test name)
  cmake_parse_arguments(ARG "WITHOUT_MEDIA_MODULE" "" "DIRS;DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(SORT sources)
  if(NOT sources)
    return()
  endif()
  if(ZARVIK_SANITIZE)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/tests/sanitizer/leak_check_at_tear_down.cpp)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE zk_options zk_test_code zk_testsupport ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_WITHOUT_MEDIA_MODULE)
    zk_media_module_beside(${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZARVIK_SOURCE_DIR=${PROJECT_SOURCE_DIR}" TIMEOUT 300)
endfunction()

# zk_bench(NAME SOURCES file... DEPS target...)
function(zk_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zk_options ${ARG_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/support)
  zk_media_module_beside(${name})
  # Benchmarks run from the build tree and may read fixtures from the source tree.
  target_compile_definitions(${name} PRIVATE ZARVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()
