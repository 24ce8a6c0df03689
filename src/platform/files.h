#pragma once
// The application's folders (persistent data, temporary cache, read-only data, streaming
// assets, gallery) and the file operations the system uses. No operation throws: each one
// reports failure through its result.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// The program's read-only data folder (scenes, data sets, demo files): ZARVIK_DATA_DIR when
// set, else found beside the executable, in the build tree or in the XDG data folders
// (platform/files/install_layout.h).
std::filesystem::path readOnlyDataFolder();

struct Folders {
    std::filesystem::path persistentData;
    std::filesystem::path temporaryCache;
    std::filesystem::path readOnlyData;
    std::filesystem::path streamingAssets;
    std::filesystem::path gallery;

    // A desktop user's folders: $XDG_DATA_HOME/zarvik (else ~/.local/share/zarvik),
    // $XDG_CACHE_HOME/zarvik (else ~/.cache/zarvik), the installed or source data folder,
    // its streaming/ subfolder, and the pictures folder ($XDG_PICTURES_DIR, the user-dirs
    // file, else ~/Pictures).
    static Folders desktopDefaults();

    // Every writable folder under one root (persistent/, cache/, gallery/), as tests and
    // scenarios use it; streaming assets are readOnlyData/streaming.
    static Folders underRoot(const std::filesystem::path& dataDir,
                             const std::filesystem::path& readOnlyData);

    // Creates the writable folders with their parents; false (and *error) on the first failure.
    bool createWritable(std::string* error = nullptr) const;
};

// The folders of this process. Until setFolders is called they are the desktop defaults.
Folders& folders();
void setFolders(Folders value);

namespace files {

// True for a file (or a link to one); false for folders and for anything absent.
bool exists(const std::filesystem::path& path);
bool folderExists(const std::filesystem::path& path);
// Creates the folder and its missing parents; true when it exists as a folder afterwards.
bool createFolder(const std::filesystem::path& path, std::string* error = nullptr);

// The files lying directly in a folder, sorted by name; empty for a missing folder.
std::vector<std::filesystem::path> list(const std::filesystem::path& folder);

// Every file named exactly fileName in the folder and all its subfolders, sorted. Folders
// that cannot be read are skipped and linked folders are not entered, so the search stays
// inside the tree.
std::vector<std::filesystem::path> findRecursive(const std::filesystem::path& folder,
                                                 std::string_view fileName);

// The size of a file in bytes; -1 when there is no such file.
std::int64_t length(const std::filesystem::path& path);

// Deletes a file (never a folder); false when nothing was deleted.
bool remove(const std::filesystem::path& path, std::string* error = nullptr);

// Replaces the file with bytes so that a crash leaves either the old or the new content:
// a temporary file beside the target is written and flushed to disk, renamed over the
// target, and the folder is flushed. `mode` gives the new file's permissions (the umask
// still applies); the temporary file has them from its creation on.
bool writeAtomic(const std::filesystem::path& path, std::string_view bytes,
                 std::string* error = nullptr, unsigned mode = 0644);

std::optional<std::string> readAll(const std::filesystem::path& path, std::string* error = nullptr);

// The process id in the name of a temporary file this application writes, or 0 for any other
// name: ".NAME.tmp-PID-N" (writeAtomic), ".NAME.PID-N.tmp" (voice messages) and
// ".NAME.PID.N.part" (downloads).
long temporaryFileOwner(std::string_view fileName);
// Deletes, in the folder and its subfolders (linked folders are not entered), the temporary
// files of ours whose process is gone, left behind by a process that was killed; a file of a
// running process, or of a process that cannot be checked, is kept. Returns what was deleted.
std::vector<std::filesystem::path> removeStaleTemporaries(const std::filesystem::path& folder);

// A name that stays inside the folder it is joined to: not empty, not "." or "..", and
// without '/', '\\' or NUL.
bool isPlainFileName(std::string_view name);

}  // namespace files
}  // namespace zk
