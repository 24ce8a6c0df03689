# Writes the build's version source: the project version and, when the sources are a git
# checkout, the commit they were built from (with "-dirty" for uncommitted changes). Run at
# every build; the file is rewritten only when its text changes, so nothing rebuilds for it.
# In: SOURCE_DIR, OUTPUT, VERSION, COMMIT (set by a packager building outside git; optional).
if(NOT COMMIT)
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=12 HEAD
      WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE git_failed ERROR_QUIET)
    if(git_failed)
      set(COMMIT "")
    else()
      execute_process(COMMAND "${GIT_EXECUTABLE}" diff-index --quiet HEAD --
        WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE dirty ERROR_QUIET)
      if(dirty)
        string(APPEND COMMIT "-dirty")
      endif()
    endif()
  endif()
endif()
set(text "// Written by cmake/write_version.cmake at build time.\n#include \"cli/version.h\"\n\nnamespace zk {\nconst char* const kVersion = \"${VERSION}\";\nconst char* const kCommit = \"${COMMIT}\";\n}  // namespace zk\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
