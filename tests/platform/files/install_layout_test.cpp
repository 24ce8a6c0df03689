// Finding the read-only folders at run time: beside an installed executable, through the
// build tree's marker file, then in the XDG data folders, in that order; and the loadable
// modules beside the executable or in the installed tree's lib/zarvik/, and nowhere else.

#include <gtest/gtest.h>

#include <map>

#include "platform/files/install_layout.h"
#include "test_support.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> g_env;
const char* fakeEnv(const char* name) {
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

class InstallLayout : public ::testing::Test {
protected:
    void SetUp() override { g_env.clear(); }
    fs::path folder(const fs::path& p) {
        fs::create_directories(dir / p);
        return dir / p;
    }
    TempDir dir;
};

TEST_F(InstallLayout, AnInstalledTreeIsFoundBesideTheExecutableWhereverItWasMoved) {
    const fs::path data = folder("moved/prefix/share/zarvik/data");
    writeFile(dir / "moved/prefix/bin/zarvik", "");
    // Even with an XDG folder that also has one: the executable's own comes first.
    g_env["XDG_DATA_HOME"] = folder("xdg").string();
    folder("xdg/zarvik/data");
    EXPECT_EQ(findInstalledFolder("data", dir / "moved/prefix/bin/zarvik", fakeEnv), data);
    EXPECT_EQ(findInstalledFolder("content", dir / "moved/prefix/bin/zarvik", fakeEnv), std::nullopt);
}

TEST_F(InstallLayout, ABuildTreeIsFoundThroughItsMarkerFromAnyFolderBelowIt) {
    const fs::path data = folder("source/data");
    writeFile(dir / "build/zarvik-build-tree.txt", "data=" + data.string() + "\ncontent=" + (dir / "build/none").string() + "\n");
    EXPECT_EQ(findInstalledFolder("data", dir / "build/src/cli/zarvik", fakeEnv), data);
    EXPECT_EQ(findInstalledFolder("data", dir / "build/tests/platform/files/test_files", fakeEnv), data);
    // A named folder that does not exist is not an answer.
    EXPECT_EQ(findInstalledFolder("content", dir / "build/src/cli/zarvik", fakeEnv), std::nullopt);
}

TEST_F(InstallLayout, TheXdgDataFoldersAreSearchedInOrderAndRelativeEntriesAreIgnored) {
    writeFile(dir / "bin/zarvik", "");
    const fs::path second = folder("b/zarvik/data");
    folder("c/zarvik/data");
    g_env["HOME"] = (dir / "home").string();
    g_env["XDG_DATA_DIRS"] = "relative/path:" + (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "c").string();
    EXPECT_EQ(findInstalledFolder("data", dir / "bin/zarvik", fakeEnv), second);
    // ~/.local/share when XDG_DATA_HOME is not set, before XDG_DATA_DIRS.
    const fs::path user = folder("home/.local/share/zarvik/data");
    EXPECT_EQ(findInstalledFolder("data", dir / "bin/zarvik", fakeEnv), user);
    g_env = {{"HOME", (dir / "nobody").string()}, {"XDG_DATA_DIRS", (dir / "nowhere").string()}};
    EXPECT_EQ(findInstalledFolder("data", dir / "bin/zarvik", fakeEnv), std::nullopt);
}

TEST_F(InstallLayout, AModuleIsFoundBesideTheExecutableOrInTheInstalledTreeOnly) {
    const std::string name = "zarvik-thing.so";
    // Installed: <prefix>/bin/zarvik finds <prefix>/lib/zarvik/NAME, wherever the prefix went.
    writeFile(dir / "moved/prefix/bin/zarvik", "");
    writeFile(dir / "moved/prefix" / kModuleFolder / name, "module");
    EXPECT_EQ(findModule(name, dir / "moved/prefix/bin/zarvik"), dir / "moved/prefix" / kModuleFolder / name);
    EXPECT_EQ(findModule("zarvik-other.so", dir / "moved/prefix/bin/zarvik"), std::nullopt);
    // A build tree: beside zarvik. A marker file does not lead to code: a program elsewhere in
    // the tree finds no module, whatever the marker names.
    writeFile(dir / "build/src/cli/" / name, "module");
    writeFile(dir / "build/zarvik-build-tree.txt", "data=" + folder("source/data").string() + "\nmodules=" +
                                                        (dir / "build/src/cli").string() + "\n");
    EXPECT_EQ(findModule(name, dir / "build/src/cli/zarvik"), dir / "build/src/cli" / name);
    EXPECT_EQ(findModule(name, dir / "build/tests/platform/camera/test_camera"), std::nullopt);
    // A folder of that name is no module, and a tree without the file has none.
    folder("elsewhere/bin/" + name);
    EXPECT_EQ(findModule(name, dir / "elsewhere/bin/zarvik"), std::nullopt);
    EXPECT_EQ(findModule(name, fs::path()), std::nullopt);
}

}  // namespace
}  // namespace zk::test
