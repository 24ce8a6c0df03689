#pragma once
// Where the program's read-only files are, found at run time and never from a path written
// into the executable, so a build or an installed tree can be moved:
//   1. an installed tree: <dir of the executable>/../share/zarvik/<what>;
//   2. a build tree: the folder that the file zarvik-build-tree.txt, in the executable's
//      folder or one of its parents (the build writes it at the top of the build folder),
//      names for <what>;
//   3. the XDG data folders: $XDG_DATA_HOME (~/.local/share), then each of $XDG_DATA_DIRS
//      (/usr/local/share:/usr/share), as <folder>/zarvik/<what>.

#include <filesystem>
#include <optional>
#include <string>

namespace zk {

// "data" (scenes, data sets, demo files), "content" (the packed product bundles), "demo" (the
// demo's camera video) or "image-targets" (the shipped targets' compiled features).
std::optional<std::filesystem::path> findInstalledFolder(const std::string& what);

// The same search from a given executable path and environment lookup, for tests.
std::optional<std::filesystem::path> findInstalledFolder(const std::string& what, const std::filesystem::path& executable,
                                                         const char* (*getEnv)(const char*));

// Where the program's loadable modules are installed, relative to the prefix.
constexpr const char* kModuleFolder = "lib/zarvik";

// A loadable module of the program (a shared object opened only when its feature is used), by
// file name: beside the executable (the build tree builds the modules next to zarvik) or in
// <dir of the executable>/../lib/zarvik/ (an installed tree); nothing when neither has it.
// Only these two places, fixed relative to the executable: no marker file or variable can
// point the program at code to load.
std::optional<std::filesystem::path> findModule(const std::string& fileName);
std::optional<std::filesystem::path> findModule(const std::string& fileName, const std::filesystem::path& executable);

}  // namespace zk
