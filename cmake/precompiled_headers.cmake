# Precompiled headers: the standard library, JSON and GLM headers that nearly every file
# includes are parsed once per build instead of once per file (the tests add GoogleTest).
# Every C++ target reuses one of two precompiled headers, so they cost two compilations, not
# one per target. Only the compiler sees them: each file still includes what it uses, and a
# build with -DZARVIK_PCH=OFF (or with clang, which does not use them) checks that it does.
# Included at the end of the top-level CMakeLists.txt, once every target exists.

option(ZARVIK_PCH "Precompile the standard, JSON, GLM and GoogleTest headers (g++ only)" ON)
if(NOT ZARVIK_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  return()
endif()

set(zk_pch_headers
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string> <string_view> <thread>
  <typeindex> <unordered_map> <utility> <variant> <vector> <coroutine>
  <nlohmann/json.hpp> <glm/glm.hpp> <glm/gtc/quaternion.hpp> <glm/gtc/matrix_transform.hpp>)

# g++ 12 misfires -Warray-bounds and -Wstringop-overflow inside the standard library's
# std::string code when <string> comes from a precompiled header (a header of <string> alone is
# enough): a string move inlined into the caller (the copy of the short-string buffer,
# bits/basic_string.h:675, through char_traits::copy) is said to run past the end of a 32-byte
# string temporary. It shows in `std::string(...) + "literal" + ...` chains, in
# `vector<string>::push_back("literal")` and in arrays of records built from literals, and
# whether it fires depends on the lengths of the literals (a build path in a macro is one).
# The same files built without a precompiled header give no warning, even with
# -Wsystem-headers, and `#pragma GCC diagnostic` cannot reach code that comes from one. So the
# files it fires in are built without the precompiled header, with every warning (and on their
# own, not in a unity batch, which would bring the header back). A file that
# fails the build this way (the error points into bits/char_traits.h from such a line) goes
# on this list.
# Test code, compiled at -Og (zk_test_code), inlines too little for it to show.
set(zk_pch_misfires
  src/content/bundle_scene_loader.cpp
  src/vision/target_rating.cpp)
# The list is kept by hand, and a checkout whose path has another length can make the warning
# fire in a file not on it; so in builds with precompiled headers these two warnings are
# reported but do not fail the build. The builds without them (clang, -DZARVIK_PCH=OFF) still
# hold them as errors.
target_compile_options(zk_options INTERFACE -Wno-error=array-bounds -Wno-error=stringop-overflow)
foreach(file ${zk_pch_misfires})
  get_filename_component(dir ${PROJECT_SOURCE_DIR}/${file} DIRECTORY)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} DIRECTORY ${dir} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()

# Each precompiled header is made by a library of one empty file, with the flags every target has.
set(zk_pch_source ${CMAKE_BINARY_DIR}/zk_pch.cpp)
file(CONFIGURE OUTPUT ${zk_pch_source} CONTENT "// The precompiled headers are made with this file's targets.\n")
add_library(zk_pch STATIC ${zk_pch_source})
target_link_libraries(zk_pch PRIVATE zk_options nlohmann_json::nlohmann_json glm::glm)
target_precompile_headers(zk_pch PRIVATE ${zk_pch_headers})
add_library(zk_test_pch STATIC ${zk_pch_source})
target_link_libraries(zk_test_pch PRIVATE zk_options zk_test_code nlohmann_json::nlohmann_json glm::glm GTest::gtest)
target_precompile_headers(zk_test_pch PRIVATE ${zk_pch_headers} <gtest/gtest.h>)

# A compiler cache serves files built with a precompiled header only when it is told to trust
# the header's macros and the compiler names the header in its preprocessed output.
set(zk_pch_launcher)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  find_program(ZK_ENV_PROGRAM env REQUIRED)
  set(zk_pch_launcher ${ZK_ENV_PROGRAM} CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
function(zk_pch_setup target)
  if(zk_pch_launcher)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${zk_pch_launcher}")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()
zk_pch_setup(zk_pch)
zk_pch_setup(zk_test_pch)

# Every C++ library and program of the tree reuses one of them: the test code (zk_test_code,
# whose flags the test header is built with; it includes GoogleTest) the test header, the
# others the plain one.
function(zk_use_precompiled_headers dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR target MATCHES "^zk_(test_)?pch$")
      continue()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if("zk_test_code" IN_LIST libraries)
      target_precompile_headers(${target} REUSE_FROM zk_test_pch)
    else()
      target_precompile_headers(${target} REUSE_FROM zk_pch)
    endif()
    zk_pch_setup(${target})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    zk_use_precompiled_headers(${subdir})
  endforeach()
endfunction()
zk_use_precompiled_headers(${PROJECT_SOURCE_DIR})
