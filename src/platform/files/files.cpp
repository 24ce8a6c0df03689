/*
 * Keeps the process's set of folders and carries out file operations over std::filesystem and
 * POSIX calls. The folder set is one shared value, built from the environment on first use and
 * replaceable later; callers get a reference to it. The file operations keep no state and hand
 * failure back as a result, some with an optional text. Temporary names carry the writer's process
 * id, by which a later sweep tells abandoned files from those still in use, so the code that
 * builds these names and the code that parses them must change together.
 */
#include "platform/files.h"
#include "platform/files/install_layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <random>
#include <sstream>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zk {
namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string errnoText(int err) { return std::strerror(err); }

// A set, non-empty HOME wins over the password database entry of the user; the temporary folder is
// the last resort.
fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return fs::temp_directory_path();
}

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> xdgVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    fs::path p(value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

// XDG_PICTURES_DIR is usually not in the environment but in ~/.config/user-dirs.dirs,
// as a line XDG_PICTURES_DIR="$HOME/Pictures".
std::optional<fs::path> picturesFromUserDirs(const fs::path& home) {
    fs::path config = xdgVariable("XDG_CONFIG_HOME").value_or(home / ".config");
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    const std::string prefix = "XDG_PICTURES_DIR=\"";
    while (std::getline(in, line)) {
        // The extra character in the size test keeps the prefix's own opening quote from passing
        // as the closing one: a line of just the 18-character prefix also ends in a quote, but is
        // skipped.
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // The 5 is the length of "$HOME": with home /home/u, "$HOME/Pictures" becomes
        // /home/u/Pictures.
        if (value.rfind("$HOME", 0) == 0) return fs::path(home.string() + value.substr(5));
        if (!value.empty() && value.front() == '/') return fs::path(value);
    }
    return std::nullopt;
}

Folders& currentFolders() {
    // Built once, at the first call. setFolders assigns into this same object, so references
    // handed out earlier stay valid and show the new folders.
    static Folders value = Folders::desktopDefaults();
    return value;
}

// Loops because write may accept only part of the data: of 10 bytes with 4 taken, data moves on by
// 4 and left becomes 6. A call interrupted by a signal is repeated; any other error ends the loop
// with part of the bytes possibly written.
bool writeAllBytes(int fd, std::string_view bytes, std::string* error, const fs::path& path) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            setError(error, "cannot write " + path.string() + ": " + errnoText(errno));
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// The read-only data: ZARVIK_DATA_DIR when set, else where install_layout.h finds it; a
// data folder in the working folder as the last resort.
fs::path readOnlyDataFolder() {
    if (const char* env = std::getenv("ZARVIK_DATA_DIR"); env && *env) return env;
    if (auto found = findInstalledFolder("data")) return *found;
    std::error_code ec;
    // If the working folder cannot be determined, current_path gives an empty path and the result
    // is the relative "data".
    return fs::current_path(ec) / "data";
}

Folders Folders::desktopDefaults() {
    const fs::path home = homeFolder();
    Folders f;
    // The application's subfolder is appended to whichever base was chosen, the variable's or the
    // default; the gallery below gets none, as it is the user's own pictures folder.
    f.persistentData = xdgVariable("XDG_DATA_HOME").value_or(home / ".local" / "share") / "zarvik";
    f.temporaryCache = xdgVariable("XDG_CACHE_HOME").value_or(home / ".cache") / "zarvik";
    f.readOnlyData = readOnlyDataFolder();
    f.streamingAssets = f.readOnlyData / "streaming";
    if (auto pictures = xdgVariable("XDG_PICTURES_DIR")) {
        f.gallery = *pictures;
    } else {
        f.gallery = picturesFromUserDirs(home).value_or(home / "Pictures");
    }
    return f;
}

Folders Folders::underRoot(const fs::path& dataDir, const fs::path& readOnlyData) {
    Folders f;
    f.persistentData = dataDir / "persistent";
    f.temporaryCache = dataDir / "cache";
    f.gallery = dataDir / "gallery";
    f.readOnlyData = readOnlyData;
    f.streamingAssets = readOnlyData / "streaming";
    return f;
}

bool Folders::createWritable(std::string* error) const {
    // The read-only and streaming folders are left out. Folders created before a failure stay in
    // place.
    for (const fs::path* p : {&persistentData, &temporaryCache, &gallery}) {
        if (!files::createFolder(*p, error)) return false;
    }
    return true;
}

Folders& folders() { return currentFolders(); }

void setFolders(Folders value) { currentFolders() = std::move(value); }

namespace files {

bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool folderExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool createFolder(const fs::path& path, std::string* error) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // The result of create_directories is no test of success, since it is also false when the
    // folder already existed; what counts is that a folder is there now.
    if (fs::is_directory(path)) return true;
    setError(error, "cannot create the folder " + path.string() + ": " +
                        (ec ? ec.message() : std::string("a file of that name is in the way")));
    return false;
}

std::vector<fs::path> list(const fs::path& folder) {
    std::vector<fs::path> result;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code per entry, so that an entry whose type cannot be read is skipped
        // without ending the loop, which stops on ec.
        std::error_code typeError;
        if (it->is_regular_file(typeError)) result.push_back(it->path());
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<fs::path> findRecursive(const fs::path& folder, std::string_view fileName) {
    std::vector<fs::path> result;
    if (fileName.empty()) return result;
    std::error_code ec;
    // Without follow_directory_symlink the iterator does not descend into linked folders.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        // The cheap name comparison comes first, so the type is queried only for matching entries.
        if (it->path().filename() == fileName && it->is_regular_file(typeError)) {
            result.push_back(it->path());
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::int64_t length(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return -1;
    auto size = fs::file_size(path, ec);
    // The file can vanish between the type check and the size query, hence the second look at ec.
    return ec ? -1 : static_cast<std::int64_t>(size);
}

bool remove(const fs::path& path, std::string* error) {
    std::error_code ec;
    // Looks at the link itself, not its target: a link to a folder, or one whose target is gone,
    // counts as a file here and only the link is deleted.
    auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) {
        setError(error, "no file " + path.string());
        return false;
    }
    if (fs::is_directory(status)) {
        setError(error, path.string() + " is a folder, not a file");
        return false;
    }
    // A false result with no error code means the file disappeared after the status check.
    if (!fs::remove(path, ec) || ec) {
        setError(error, "cannot delete " + path.string() + ": " + (ec ? ec.message() : "not found"));
        return false;
    }
    return true;
}

bool writeAtomic(const fs::path& path, std::string_view bytes, std::string* error, unsigned mode) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::random_device random;
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // The temporary file lies in the target's folder because rename cannot cross file systems.
        // For "a.json" in process 42 the name is like ".a.json.tmp-42-7", the first form that
        // temporaryFileOwner reads.
        temp = folder / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                         std::to_string(random()));
        // O_EXCL refuses a name that already exists, so another writer's file is not overwritten.
        // Only that case is worth a new random name; other errors end the attempts at once.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        setError(error, "cannot create a temporary file in " + folder.string() + ": " + errnoText(errno));
        return false;
    }
    bool ok = writeAllBytes(fd, bytes, error, temp);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (ok && ::fsync(fd) != 0) {
        setError(error, "cannot flush " + temp.string() + ": " + errnoText(errno));
        ok = false;
    }
    // Closes the descriptor even after an earlier failure, but then keeps the first error text.
    if (::close(fd) != 0 && ok) {
        setError(error, "cannot close " + temp.string() + ": " + errnoText(errno));
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        setError(error, "cannot replace " + path.string() + ": " + errnoText(errno));
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename is durable only once the folder's entry is on disk.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target is already replaced at this point, so failing to open the folder is not reported
    // as a failed write.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::optional<std::string> readAll(const fs::path& path, std::string* error) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        setError(error, "no file " + path.string());
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        setError(error, "cannot open " + path.string() + ": " + errnoText(errno));
        return std::nullopt;
    }
    std::ostringstream content;
    // Copying an empty file sets the fail bit on content, not on in, so an empty file yields an
    // empty string and not a failure.
    content << in.rdbuf();
    if (in.bad()) {
        setError(error, "cannot read " + path.string());
        return std::nullopt;
    }
    return std::move(content).str();
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 3 is needed because a view built from the literal alone would end at the
    // NUL and leave it out of the search.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

namespace {

bool allDigits(std::string_view text) {
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

long parsePid(std::string_view text) {
    // Nine digits at most keep the value within a 32-bit integer, so the later conversion to pid_t
    // cannot overflow. 0 stands for no owner.
    if (!allDigits(text) || text.size() > 9) return 0;
    long pid = 0;
    for (char c : text) pid = pid * 10 + (c - '0');
    return pid;
}

}  // namespace

long temporaryFileOwner(std::string_view name) {
    if (name.size() < 2 || name.front() != '.') return 0;
    // ".NAME.tmp-PID-N"
    if (auto at = name.rfind(".tmp-"); at != std::string_view::npos && at > 1) {
        // Skips the 5 characters of ".tmp-". In ".a.json.tmp-42-7" the rest is "42-7", giving 42;
        // a tail of another shape falls through to the forms below.
        const std::string_view rest = name.substr(at + 5);
        const auto dash = rest.find('-');
        if (dash != std::string_view::npos && allDigits(rest.substr(dash + 1))) return parsePid(rest.substr(0, dash));
    }
    // ".NAME.PID-N.tmp" (voice messages)
    constexpr std::string_view kTmp = ".tmp";
    if (name.size() > kTmp.size() && name.substr(name.size() - kTmp.size()) == kTmp) {
        const std::string_view stem = name.substr(0, name.size() - kTmp.size());
        const auto dot = stem.rfind('.');
        // A dot before index 2 would leave no name between it and the leading dot.
        if (dot == std::string_view::npos || dot < 2) return 0;
        const std::string_view id = stem.substr(dot + 1);
        const auto dash = id.find('-');
        if (dash == std::string_view::npos || !allDigits(id.substr(dash + 1))) return 0;
        return parsePid(id.substr(0, dash));
    }
    // ".NAME.PID.N.part"
    constexpr std::string_view kPart = ".part";
    if (name.size() > kPart.size() && name.substr(name.size() - kPart.size()) == kPart) {
        // Peels from the right: ".map.42.7.part" becomes ".map.42.7", then ".map.42" once the
        // counter is checked, and the last piece gives 42.
        std::string_view stem = name.substr(0, name.size() - kPart.size());
        const auto counterDot = stem.rfind('.');
        if (counterDot == std::string_view::npos || !allDigits(stem.substr(counterDot + 1))) return 0;
        stem = stem.substr(0, counterDot);
        const auto pidDot = stem.rfind('.');
        if (pidDot == std::string_view::npos || pidDot < 2) return 0;
        return parsePid(stem.substr(pidDot + 1));
    }
    return 0;
}

// Signal 0 delivers nothing and only asks whether the process exists. If an unrelated process has
// since taken the id, the file is kept until a later sweep.
std::vector<fs::path> removeStaleTemporaries(const fs::path& folder) {
    std::vector<fs::path> removed;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code statusError;
        // is_regular_file follows links, so the second test is what leaves linked files alone.
        if (!entry.is_regular_file(statusError) || entry.is_symlink(statusError)) continue;
        const long pid = temporaryFileOwner(entry.path().filename().string());
        // Must come before kill, where process id 0 would address the caller's whole process
        // group.
        if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
        // Gone only when the system says there is no such process (EPERM: it runs, as another user).
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code removeError;
        // A file that cannot be deleted is left out of the result and the sweep goes on.
        if (fs::remove(entry.path(), removeError)) removed.push_back(entry.path());
    }
    std::sort(removed.begin(), removed.end());
    return removed;
}

}  // namespace files
}  // namespace zk
