/*
 * Finds data folders and loadable modules by starting from the executable's own location, which on
 * Linux is read from /proc/self/exe. Folder lookups try the installed tree, then the build tree's
 * marker file, then the XDG folders, and the first existing folder wins. Module lookups stay with
 * two places relative to the executable and give up when its path is unknown.
 */
#include "platform/files/install_layout.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace zk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBuildTreeFile = "zarvik-build-tree.txt";
// Counts the executable's own folder, so at most five parents are visited.
constexpr int kBuildTreeLevels = 6;

bool isFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The marker's lines are "what=folder".
std::optional<fs::path> fromBuildTree(const std::string& what, const fs::path& executable) {
    fs::path dir = executable.parent_path();
    for (int level = 0; level < kBuildTreeLevels && !dir.empty(); ++level) {
        std::ifstream in(dir / kBuildTreeFile);
        // The nearest marker decides: if it names no existing folder for what, markers further up
        // are not consulted.
        if (in) {
            std::string line;
            while (std::getline(in, line))
                if (line.rfind(what + "=", 0) == 0) {
                    fs::path folder = line.substr(what.size() + 1);
                    if (isFolder(folder)) return folder;
                }
            return std::nullopt;
        }
        // The root folder is its own parent, so the climb has to stop there.
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    return std::nullopt;
}

// The order of the result is the order of preference. Entries that are not absolute are ignored,
// and a relative XDG_DATA_HOME falls back to HOME.
std::vector<fs::path> xdgDataFolders(const char* (*getEnv)(const char*)) {
    std::vector<fs::path> folders;
    const char* home = getEnv("XDG_DATA_HOME");
    if (home && *home == '/') {
        folders.emplace_back(home);
    } else if (const char* user = getEnv("HOME"); user && *user == '/') {
        folders.push_back(fs::path(user) / ".local" / "share");
    }
    const char* dirs = getEnv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    std::string item;
    while (std::getline(list, item, ':'))
        if (!item.empty() && item.front() == '/') folders.emplace_back(item);
    return folders;
}

const char* processEnv(const char* name) { return std::getenv(name); }

}  // namespace

std::optional<fs::path> findInstalledFolder(const std::string& what, const fs::path& executable, const char* (*getEnv)(const char*)) {
    if (!executable.empty()) {
        // For /opt/z/bin/zarvik and "data" this is /opt/z/share/zarvik/data.
        const fs::path installed = executable.parent_path().parent_path() / "share" / "zarvik" / what;
        if (isFolder(installed)) return installed;
        if (auto built = fromBuildTree(what, executable)) return built;
    }
    for (const fs::path& base : xdgDataFolders(getEnv))
        if (isFolder(base / "zarvik" / what)) return base / "zarvik" / what;
    return std::nullopt;
}

std::optional<fs::path> findModule(const std::string& fileName, const fs::path& executable) {
    // An empty path would turn the lookups below into ones relative to the working folder.
    if (executable.empty()) return std::nullopt;
    auto isFile = [](const fs::path& p) {
        std::error_code ec;
        return fs::is_regular_file(p, ec);
    };
    const fs::path dir = executable.parent_path();
    if (isFile(dir / fileName)) return dir / fileName;
    if (const fs::path installed = dir.parent_path() / kModuleFolder / fileName; isFile(installed)) return installed;
    return std::nullopt;
}

std::optional<fs::path> findModule(const std::string& fileName) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::nullopt : findModule(fileName, exe);
}

std::optional<fs::path> findInstalledFolder(const std::string& what) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // With the executable unknown, the empty path skips the first two places and the XDG folders
    // are still searched.
    return findInstalledFolder(what, ec ? fs::path() : exe, processEnv);
}

}  // namespace zk
