# Unity builds: each library, test and program compiles its files in batches, one compiler run
# per batch, so the headers, templates and inline code its files share (the registry's field
# codecs, JSON, the standard library) are parsed, instantiated and optimised once per batch
# instead of once per file. -DZARVIK_UNITY=OFF builds every file on its own (the clang preset
# does too, to check that each file still includes what it uses and that names in anonymous
# namespaces do not lean on a neighbour). Included at the end of the top-level CMakeLists.txt,
# once every target exists.
#
# Names in anonymous namespaces are shared by the files of a batch, so two files of one target
# must not define the same name there: give it one home (a shared header or fixture) or a name
# of its own.

option(ZARVIK_UNITY "Compile each target's files in batches (unity build)" ON)
if(NOT ZARVIK_UNITY)
  return()
endif()

# Files per batch: large enough to share most of the work, small enough that a build on many
# cores still has several batches of the big libraries to run side by side.
set(ZARVIK_UNITY_BATCH_SIZE 8 CACHE STRING "source files per unity batch")

# A class with outside linkage whose members use types of the file's anonymous namespace (a
# pimpl holding file-local helpers, a coroutine instantiated on a file-local type) is fine in a
# file of its own; g++ warns about it (-Wsubobject-linkage) when the file is included into a
# batch. These files are built on their own.
set(zk_unity_alone
  src/platform/bundle/arrival_check.cpp
  src/platform/download/curl_download.cpp
  src/vision/image_tracker.cpp
  src/vision/synth/sequence_generator.cpp
  tests/app/scene_loading_test.cpp)
foreach(file ${zk_unity_alone})
  get_filename_component(dir ${PROJECT_SOURCE_DIR}/${file} DIRECTORY)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()

function(zk_use_unity_build dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZARVIK_UNITY_BATCH_SIZE})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    zk_use_unity_build(${subdir})
  endforeach()
endfunction()
zk_use_unity_build(${PROJECT_SOURCE_DIR})
