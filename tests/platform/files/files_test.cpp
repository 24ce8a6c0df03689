/*
 * Checks how the program's folders are chosen and how its file helpers treat files, folders, links
 * and failures, working on real files in temporary directories. The folder tests steer the result
 * through environment variables, which are put back when each test ends. The last tests deal with
 * temporary files whose names carry a process id: first how the id is read from a name, then which
 * files are deleted because their process has ended. The code needs a POSIX system, and one
 * expectation depends on whether it runs as root.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files.h"
#include "test_support.h"

namespace fs = std::filesystem;
using zk::test::TempDir;
using zk::test::writeFile;

namespace {

// Sets an environment variable for one test and restores it afterwards.
class EnvVar {
public:
    // A null value removes the variable for the length of the test. The name is kept as a pointer
    // and not copied, so it has to outlive the object, which string literals do.
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, because setenv() may invalidate the pointer
        // that getenv() returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty means the variable wasn't set before, which differs from being set to an empty string.
    // The destructor removes it in the first case and restores it in the second.
    std::optional<std::string> old_;
};

}  // namespace

TEST(Folders, DesktopDefaultsFollowXdgAndIgnoreRelativeValues) {
    TempDir home;
    EnvVar h("HOME", home.str().c_str());
    EnvVar data("XDG_DATA_HOME", "/srv/data");
    EnvVar cache("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
    // Unset, so that the gallery has to come from the user-dirs.dirs file written below.
    EnvVar pictures("XDG_PICTURES_DIR", nullptr);
    // Unset as well, which makes the settings folder fall back to .config under HOME, where the
    // test puts that file.
    EnvVar config("XDG_CONFIG_HOME", nullptr);
    writeFile(home / ".config/user-dirs.dirs", "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");

    auto f = zk::Folders::desktopDefaults();
    EXPECT_EQ(f.persistentData, fs::path("/srv/data/zarvik"));
    // The relative value is passed over as if it were not set, and the default below HOME is used.
    EXPECT_EQ(f.temporaryCache, home.path() / ".cache/zarvik");
    // The entry read "$HOME/Bilder", so the variable inside the quotes was replaced by the
    // temporary home. No program name is added here, unlike for the data and cache folders.
    EXPECT_EQ(f.gallery, home.path() / "Bilder");
    EXPECT_EQ(f.streamingAssets, f.readOnlyData / "streaming");
    EXPECT_TRUE(fs::is_directory(f.readOnlyData)) << f.readOnlyData;
}

TEST(Folders, UnderRootCreatesOnlyTheWritableFolders) {
    TempDir root;
    auto f = zk::Folders::underRoot(root / "run", root / "ro");
    EXPECT_EQ(f.persistentData, root / "run/persistent");
    EXPECT_EQ(f.streamingAssets, root / "ro/streaming");
    std::string error;
    ASSERT_TRUE(f.createWritable(&error)) << error;
    EXPECT_TRUE(fs::is_directory(root / "run/persistent"));
    EXPECT_TRUE(fs::is_directory(root / "run/cache"));
    EXPECT_TRUE(fs::is_directory(root / "run/gallery"));
    // createWritable() must leave the read-only side alone, even though its folder doesn't exist.
    EXPECT_FALSE(fs::exists(root / "ro"));

    // A regular file now has the name of the root folder, so nothing can be created below it,
    // whatever the user's rights.
    writeFile(root / "blocked", "a file where a folder should go");
    auto blocked = zk::Folders::underRoot(root / "blocked", root / "ro");
    EXPECT_FALSE(blocked.createWritable(&error));
    EXPECT_NE(error.find("blocked"), std::string::npos) << error;
}

TEST(Files, ExistsLengthRemoveTellFilesFromFolders) {
    TempDir dir;
    writeFile(dir / "a.bin", std::string(1234, 'x'));
    writeFile(dir / "empty", "");
    fs::create_directory(dir / "sub");

    // True for files alone: a folder of that name counts as not existing here and has its own
    // query.
    EXPECT_TRUE(zk::files::exists(dir / "a.bin"));
    EXPECT_FALSE(zk::files::exists(dir / "sub"));
    EXPECT_FALSE(zk::files::exists(dir / "missing"));
    EXPECT_TRUE(zk::files::folderExists(dir / "sub"));
    EXPECT_FALSE(zk::files::folderExists(dir / "a.bin"));

    EXPECT_EQ(zk::files::length(dir / "a.bin"), 1234);
    EXPECT_EQ(zk::files::length(dir / "empty"), 0);
    // -1 keeps "no such file" apart from an empty file, whose length is 0. A folder gives -1 too.
    EXPECT_EQ(zk::files::length(dir / "missing"), -1);
    EXPECT_EQ(zk::files::length(dir / "sub"), -1);

    std::string error;
    // The folder is empty, so std::filesystem::remove would have deleted it. The helper has to
    // check the kind first.
    EXPECT_FALSE(zk::files::remove(dir / "sub", &error));
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    EXPECT_FALSE(zk::files::remove(dir / "missing", &error));
    EXPECT_TRUE(zk::files::remove(dir / "a.bin", &error)) << error;
    EXPECT_FALSE(fs::exists(dir / "a.bin"));
}

TEST(Files, CreateFolderMakesParentsAndFailsOnAFile) {
    TempDir dir;
    EXPECT_TRUE(zk::files::createFolder(dir / "a/b/c"));
    // A folder that is already there counts as success, so callers needn't ask before creating
    // one.
    EXPECT_TRUE(zk::files::createFolder(dir / "a/b/c"));  // already there
    writeFile(dir / "file", "x");
    std::string error;
    EXPECT_FALSE(zk::files::createFolder(dir / "file", &error));
    // Here the obstacle is a parent and not the last part of the path: "file" can't hold anything.
    EXPECT_FALSE(zk::files::createFolder(dir / "file/below", &error));
    EXPECT_FALSE(error.empty());
}

TEST(Files, ListGivesOnlyTheFilesDirectlyInTheFolder) {
    TempDir dir;
    writeFile(dir / "zv_galaxy", "g");
    writeFile(dir / "zv_demo", "d");
    writeFile(dir / "sub/zv_traffic_light", "t");
    auto listed = zk::files::list(dir.path());
    ASSERT_EQ(listed.size(), 2u);
    // The files were written in the opposite order, so this relies on the list being sorted by
    // name. The one in sub is left out.
    EXPECT_EQ(listed[0], dir / "zv_demo");
    EXPECT_EQ(listed[1], dir / "zv_galaxy");
    EXPECT_TRUE(zk::files::list(dir / "missing").empty());
}

TEST(Files, FindRecursiveMatchesExactNamesAndStaysInTheTree) {
    TempDir dir;
    TempDir outside;
    writeFile(dir / "content/Android/zv_demo", "bundle");
    writeFile(dir / "content/zv_demo", "another");
    writeFile(dir / "content/Android/zv_demo_old", "similar name");
    writeFile(dir / "content/Android/xzv_demo", "similar name");
    writeFile(outside / "zv_demo", "outside the tree");
    // The linked folder holds a file with exactly the wanted name, so following the link would add
    // a third result.
    fs::create_directory_symlink(outside.path(), dir / "content/link");
    fs::create_directories(dir / "content/locked");
    // Written before the folder loses its rights. An unreadable folder must be skipped without
    // ending the search, or the matches beside it could be lost.
    writeFile(dir / "content/locked/zv_demo", "hidden");
    ::chmod((dir / "content/locked").c_str(), 0);

    auto found = zk::files::findRecursive(dir / "content", "zv_demo");
    ::chmod((dir / "content/locked").c_str(), 0755);

    // By now the folder's rights are back, so the temporary directory can be cleared away even if
    // a check fails.
    std::vector<fs::path> expected = {dir / "content/Android/zv_demo", dir / "content/zv_demo"};
    if (::geteuid() == 0) expected.push_back(dir / "content/locked/zv_demo");  // root reads it anyway
    // The result is compared in order, and the path added for root belongs between the other two.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(zk::files::findRecursive(dir / "missing", "zv_demo").empty());
    EXPECT_TRUE(zk::files::findRecursive(dir / "content", "").empty());
}

TEST(Files, WriteAtomicReplacesContentAndLeavesNoTemporaryFile) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(zk::files::writeAtomic(dir / "out.txt", "first", &error)) << error;
    // The length is given because the text has a zero byte in it: 2 letters, the zero and 4
    // letters make 7. Without it the string would end after "se".
    ASSERT_TRUE(zk::files::writeAtomic(dir / "out.txt", std::string("se\0cond", 7), &error)) << error;
    EXPECT_EQ(zk::files::readAll(dir / "out.txt"), std::string("se\0cond", 7));
    // The folder must contain the target and nothing else, so a temporary file left by either
    // write would show up here.
    EXPECT_EQ(zk::files::list(dir.path()), std::vector<fs::path>{dir / "out.txt"});

    // The mode is passed to the write itself, and the result must give neither group nor others
    // any rights.
    ASSERT_TRUE(zk::files::writeAtomic(dir / "secret", "s", &error, 0600)) << error;
    EXPECT_EQ(fs::status(dir / "secret").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A folder in the way: the write fails, says why, and nothing is left behind.
    fs::create_directory(dir / "taken");
    // Something inside the folder ensures that it can't simply be replaced by the new file.
    writeFile(dir / "taken/keep", "k");
    EXPECT_FALSE(zk::files::writeAtomic(dir / "taken", "x", &error));
    EXPECT_NE(error.find("taken"), std::string::npos) << error;
    // The two are out.txt and secret. The folder "taken" isn't listed, and a leftover temporary
    // file would make it three.
    EXPECT_EQ(zk::files::list(dir.path()).size(), 2u);
    EXPECT_FALSE(zk::files::writeAtomic(dir / "no/such/folder/f", "x", &error));
}

TEST(Files, ReadAllReportsMissingFiles) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(zk::files::readAll(dir / "missing", &error).has_value());
    EXPECT_NE(error.find("missing"), std::string::npos);
    writeFile(dir / "empty", "");
    // An empty file gives an empty string and not an empty optional, so callers can tell it from a
    // failed read.
    EXPECT_EQ(zk::files::readAll(dir / "empty"), std::string());
}

TEST(Files, PlainFileNames) {
    struct Case {
        // A std::string and not a char pointer, because one row has a zero byte in the middle that
        // a C string would cut off.
        std::string name;
        bool plain;
    };
    // Just the exact names "." and ".." are refused, so "..a" passes. A backslash is turned down
    // like a slash, although POSIX allows it in file names.
    const Case cases[] = {
        {"zv_human_anatomy", true}, {"a.b", true},     {"..a", true},  {"", false},
        {".", false},               {"..", false},     {"a/b", false}, {"../etc", false},
        {"a\\b", false},            {std::string("a\0b", 3), false},   {"/abs", false},
    };
    for (const auto& c : cases) EXPECT_EQ(zk::files::isPlainFileName(c.name), c.plain) << c.name;
}

namespace {

// The id of a process that has ended and been reaped.
long deadPid() {
    const pid_t child = ::fork();
    // _exit() skips the exit handlers and buffered output that the child inherited from the test
    // program, which would otherwise run or appear twice.
    if (child == 0) ::_exit(0);
    // The wait matters: until it is reaped, an ended child keeps its id as a zombie, and a check
    // whether that process exists would still say yes.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace

TEST(Files, TemporaryFileOwnerReadsOnlyOurOwnNames) {
    // Three patterns are accepted, ending in .tmp-id-counter, .id.counter.part and
    // .id-counter.tmp, each behind a leading dot and a name. Zero means the name isn't one of
    // ours. The name may contain dots itself, as in .zv.demo.99.12.part, so the numbers must be
    // found from the end. 99999999999 is more than a 32-bit process id can hold.
    const struct {
        const char* name;
        long owner;
    } cases[] = {
        {".prefs.dat.tmp-4242-3735928559", 4242},
        {".msg_1.wav.tmp-17-0", 17},
        {".zv_demo.4242.0.part", 4242},
        {".zv.demo.99.12.part", 99},
        {".msg_3.wav.4242-5.tmp", 4242},
        {".msg_3.wav.4242.tmp", 0},
        {".4242-5.tmp", 0},
        {"prefs.dat.tmp-4242-1", 0},       // not hidden
        {".prefs.dat.tmp-4242", 0},        // no counter
        {".prefs.dat.tmp-abc-1", 0},       // no process id
        {".zv_demo.damaged", 0},
        {".zv_demo.x.0.part", 0},
        {".zv_demo.4242.part", 0},
        {"zv_demo.4242.0.part", 0},
        {".4242.0.part", 0},               // no name before the id
        {".a.99999999999.0.part", 0},      // not a process id
    };
    for (const auto& c : cases) EXPECT_EQ(zk::files::temporaryFileOwner(c.name), c.owner) << c.name;
}

TEST(Files, RemoveStaleTemporariesDeletesOnlyOursOfEndedProcesses) {
    TempDir dir;
    const std::string dead = std::to_string(deadPid());
    const std::string self = std::to_string(::getpid());
    // Covers the three name patterns, at the top and in folders below it, so the search has to go
    // down the tree.
    const std::vector<std::string> stale = {".prefs.dat.tmp-" + dead + "-12345", "content/Android/.zv_demo." + dead + ".3.part",
                                            "Recordings/.msg_2.wav.tmp-" + dead + "-7",
                                            "VoiceMsgs/.msg_1.wav." + dead + "-0.tmp"};
    const std::vector<std::string> kept = {
        ".prefs.dat.tmp-" + self + "-1",           // this process is writing it
        "content/Android/.zv_demo.1.0.part",       // process 1 is always running
        "content/Android/zv_demo",                 // not a temporary file
        "content/Android/.zv_demo.damaged",
        "notes/.todo.tmp-" + dead + "-x",          // not one of our names
        "prefs.dat",
    };
    for (const auto& name : stale) writeFile(dir / name, "left by a killed run");
    for (const auto& name : kept) writeFile(dir / name, "keep");
    // A linked folder is not entered.
    TempDir outside;
    // Has a matching name and an ended process, so the one thing that protects it is that the link
    // isn't followed.
    writeFile(outside / (".other.tmp-" + dead + "-1"), "outside");
    fs::create_directory_symlink(outside.path(), dir / "link");

    const auto removed = zk::files::removeStaleTemporaries(dir.path());
    std::vector<fs::path> expected;
    for (const auto& name : stale) expected.push_back(dir / name);
    // The returned paths are compared in order, so the expected ones are sorted the same way.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::exists(outside / (".other.tmp-" + dead + "-1")));
    // A folder that doesn't exist gives an empty result and no exception.
    EXPECT_TRUE(zk::files::removeStaleTemporaries(dir / "absent").empty());
}
