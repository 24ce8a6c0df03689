// The bundle scene loader over real packed bundles in a streaming-assets folder of the
// test's own: the road to the bundle's last scene, the marker files, and each way the road
// can end early.

#include "content/bundle_scene_loader.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "cli/application.h"
#include "content/pack/packer.h"
#include "platform/bundle.h"
#include "platform/bundle_manager.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// Packs, places or damages a small scene bundle and drives a loader component through its click
// handlers, then judges the outcome by panel states, log lines, marker files and the active scene.
// The fixture builds an application and a loader wired to child panels; a test then prepares the
// streaming and persistent folders, calls a handler and steps frames until the loader's routines
// have ended. Folder contents have to be ready before the handler runs, because they decide which
// road is taken. Two plain tests first tie the committed bundles to their sources.
fs::path fixtureDir() { return sourceDir() / "tests" / "scenarios" / "content" / "fixtures"; }

// Panels, loader and world belong to the application, so the raw pointers here are valid only
// between SetUp and the reset in TearDown. The streaming folder is deliberately left uncreated:
// one test depends on its absence, and the others make it themselves.
class BundleSceneLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig config;
        // Streaming assets of the test's own, never the build's data folder.
        config.folders = Folders::underRoot(dir.path(), dir.path() / "readonly");
        config.dataDir = defaultDataDir();
        app = std::make_unique<Application>(config);
        Scene& scene = world().createScene("Start");
        // The panel survives the switch so that the test can look at it afterwards.
        SceneObject& root = world().createObject("LoaderRoot", &scene);
        world().dontDestroyOnLoad(root);
        // Parenting under the root is what carries the panels through the scene switch together
        // with the loader. The returned address points at the world's object and not at a local,
        // so it stays usable after the lambda ends.
        auto child = [&](const char* name, bool active) {
            SceneObject& o = world().createObject(name, &scene);
            o.setParent(&root, false);
            o.setActive(active);
            return &o;
        };
        // The starting states are the reverse of what a successful load leaves for the progress
        // bar (off, then on) and the downloader (on, then off), so those expectations can only
        // hold if the loader really changed them.
        progressBar = child("ProgressBar", false);
        downloader = child("InternetDownlaoder", true);
        downloadingPanel = child("DownloadingPanel", false);
        noInternet = child("NoInternet", false);
        errorAbm = child("ErrorABM", false);
        percent = child("Percent", true)->addComponent<Text>();
        loader = root.addComponent<BundleSceneLoader>();
        loader->ProgressBar = progressBar;
        loader->InternetDownlaoder = downloader;
        loader->downloadingAssetPanel = downloadingPanel;
        loader->NointernetConnection = noInternet;
        loader->errorABM = errorAbm;
        loader->loadingpercent = percent;
        // Three entries stand for three marker files, downloadchecker0.json to
        // downloadchecker2.json; the marker checks below count on this number.
        loader->checkerButtons = {"one", "two", "three"};
        // Runs one frame with all references already assigned, so that the tests begin with a
        // loader past its first frame.
        world().step();
    }
    void TearDown() override { app.reset(); }

    World& world() { return app->world(); }
    fs::path streaming() const { return folders().streamingAssets; }
    fs::path persistent() const { return folders().persistentData; }
    // The target's file name is free, which lets one test put the same bytes down under the
    // manifest's name. An existing target is overwritten, and the parent folder is created because
    // copy_file does not do so.
    void placeTestBundle(const fs::path& where) {
        files::createFolder(where.parent_path());
        fs::copy_file(fixtureDir() / "tmo_ocean", where, fs::copy_options::overwrite_existing);
    }
    // Gives an empty string when no scene is active, so a comparison fails cleanly instead of
    // following a null pointer.
    std::string activeScene() const { return world_().activeScene() ? world_().activeScene()->name() : ""; }
    // A const way to the world, needed because activeScene() is const and world() is not.
    const World& world_() const { return app->world(); }

    // Steps until the loader has no Routine left; false after `seconds` of real time.
    bool runUntilIdle(double seconds = 10) {
        // The steady clock keeps the limit right even if the system time is changed during the
        // run.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is looked at before the first step, so a loader whose routines ended
        // inside the click returns true without running another frame.
        while (loader->runningRoutines() > 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            world().step();
            // The short sleep leaves time to work going on outside the frame loop and keeps the
            // wait from spinning at full speed.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Declared before the application so that it is destroyed after it: members go in reverse
    // order, and the application's folders lie in this directory.
    TempDir dir;
    LogCapture logs;
    std::unique_ptr<Application> app;
    BundleSceneLoader* loader = nullptr;
    SceneObject* progressBar = nullptr;
    SceneObject* downloader = nullptr;
    SceneObject* downloadingPanel = nullptr;
    SceneObject* noInternet = nullptr;
    SceneObject* errorAbm = nullptr;
    Text* percent = nullptr;
};

// The committed test bundle is what its source packs to, and its hash is the one the
// cache check names. If this fails, regenerate the fixture (fixtures/README.md).
TEST(BundleSceneLoaderFixture, TheTestBundleIsItsSourcePacked) {
    // Packing afresh and comparing whole files only works while the packer gives identical bytes
    // for identical sources. Any change to the format or to the fixture's sources therefore shows
    // up here before it confuses the loader tests.
    TempDir out;
    std::string error;
    auto packed = pack::packProduct(fixtureDir() / "products" / "tmo_ocean", out.path(), &error);
    ASSERT_TRUE(packed.ok) << error;
    EXPECT_EQ(readFile(packed.bundlePath), readFile(fixtureDir() / "tmo_ocean"));
    EXPECT_EQ(packed.manifest.hash, BundleSceneLoader::kBundleHash);
    // Two scenes at least, so that the last one differs in position from the first; with a single
    // scene a loader that took the first would pass as well.
    ASSERT_GE(packed.manifest.scenes.size(), 2u);
    EXPECT_EQ(packed.manifest.scenes.back(), "scenes/Ocean.json");
}

// The build ships the scene bundle that the menu's "The open sea" opens among its streaming
// assets; the committed file is what data/bundle_scenes/tmo_ocean packs to. To regenerate:
//   zarvik pack --products data/bundle_scenes --out /tmp/p
//   cp /tmp/p/Zarvik/version1/Android/tmo_ocean data/streaming/tmo_ocean
TEST(BundleSceneLoaderFixture, TheShippedStreamingBundleIsItsSourcePacked) {
    TempDir out;
    std::string error;
    auto packed = pack::packProduct(sourceDir() / "data" / "bundle_scenes" / "tmo_ocean", out.path(), &error);
    ASSERT_TRUE(packed.ok) << error;
    EXPECT_EQ(readFile(packed.bundlePath), readFile(sourceDir() / "data" / "streaming" / "tmo_ocean"));
    // back() on an empty list is undefined, so this has to stop the test first. One scene is
    // enough here, unlike in the fixture bundle.
    ASSERT_FALSE(packed.manifest.scenes.empty());
    EXPECT_EQ(packed.manifest.scenes.back(), "scenes/Ocean.json");
}

TEST_F(BundleSceneLoaderTest, OnClickYesLoadsTheLastSceneOfTheStreamingBundleAndWritesMissingMarkers) {
    placeTestBundle(streaming() / "tmo_ocean");
    // Marker 1 exists beforehand with a text the loader does not write, so an overwrite would be
    // noticed. Markers 0 and 2 are left for the loader to create.
    writeFile(persistent() / "downloadchecker1.json", "already here");
    // The .invalid domain is reserved and never resolves. The scene still loads, which shows that
    // the bundle comes from the streaming folder and the address only reaches the log.
    settings().contentStoreAddress = "http://content.invalid/store/";

    loader->OnClickYes();
    ASSERT_TRUE(runUntilIdle());

    EXPECT_EQ(activeScene(), "Ocean");
    EXPECT_NE(world().findByPath("Sea"), nullptr);
    EXPECT_TRUE(logs.contains("DownloadMOdel"));
    auto records = logs.sink().records();
    // Compares the level and the whole text, so a longer line that merely contains the words does
    // not count.
    auto errorLine = [&](const std::string& text) {
        return std::any_of(records.begin(), records.end(),
                           [&](const LogRecord& r) { return r.level == LogLevel::Error && r.text == text; });
    };
    EXPECT_TRUE(errorLine("http://content.invalid/store/Trelmo/Android"));
    EXPECT_TRUE(errorLine("tmo_ocean"));
    EXPECT_TRUE(logs.contains("Loading progress: 90%"));
    EXPECT_EQ(logs.count("Trying to unload"), 1u);
    EXPECT_EQ(logs.count("Unloaded"), 1u);

    EXPECT_TRUE(progressBar->activeSelf());
    EXPECT_FALSE(downloader->activeSelf());
    EXPECT_FALSE(downloadingPanel->activeSelf());
    EXPECT_FALSE(noInternet->activeSelf());
    EXPECT_FALSE(errorAbm->activeSelf());
    // The text ends at 90% although the scene has already switched: that is the last value
    // written, and no 100% follows.
    EXPECT_EQ(percent->text, "90%");
    EXPECT_TRUE(loader->isLoading);
    EXPECT_TRUE(loader->allowLoading);

    EXPECT_EQ(readFile(persistent() / "downloadchecker0.json"), "false");
    EXPECT_EQ(readFile(persistent() / "downloadchecker1.json"), "already here");
    EXPECT_EQ(readFile(persistent() / "downloadchecker2.json"), "false");
    // Three buttons give the indices 0, 1 and 2; a file with index 3 would mean the loop ran one
    // too far.
    EXPECT_FALSE(files::exists(persistent() / "downloadchecker3.json"));
    // The path is logged for a marker that was written and not for one that was kept, so the log
    // tells the two cases apart.
    EXPECT_TRUE(errorLine((persistent() / "downloadchecker0.json").string()));
    EXPECT_FALSE(errorLine((persistent() / "downloadchecker1.json").string()));
    // This fixture's TearDown leaves the settings alone, so the changed address is taken back here
    // before another test sees it.
    setSettings(Settings::defaults());
}

TEST_F(BundleSceneLoaderTest, WithoutAStreamingFolderTheBundleManagerFailsAndShowsItsError) {
    // Nothing has created the streaming folder at this point. That ends the road earlier than a
    // missing bundle does: the ABM error panel appears, not the connection one.
    loader->OnClickYes();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(errorAbm->activeSelf());
    EXPECT_FALSE(downloadingPanel->activeSelf());
    EXPECT_FALSE(progressBar->activeSelf());
    EXPECT_TRUE(logs.contains("Error initializing ABM."));
    EXPECT_EQ(activeScene(), "Start");
}

TEST_F(BundleSceneLoaderTest, AMissingOrDamagedBundleShowsNoConnection) {
    // The missing case has to come first, since the damaged file stays in the folder once it is
    // written.
    for (bool damaged : {false, true}) {
        // Without the folder the bundle manager itself would fail, and the test would end at the
        // other error panel.
        files::createFolder(streaming());
        if (damaged) {
            std::string bytes = readFile(fixtureDir() / "tmo_ocean");
            // XOR with a nonzero value always changes the byte, and the length stays the same, so
            // the damage cannot be noticed by size alone.
            bytes[bytes.size() / 2] ^= 0x5a;
            writeFile(streaming() / "tmo_ocean", bytes);
        }
        // Puts back the two panels that the first pass switched; otherwise the second pass could
        // succeed on leftover states.
        noInternet->setActive(false);
        downloader->setActive(true);
        loader->OnClickYes();
        ASSERT_TRUE(runUntilIdle());
        EXPECT_TRUE(noInternet->activeSelf()) << damaged;
        EXPECT_FALSE(downloader->activeSelf()) << damaged;
        EXPECT_FALSE(downloadingPanel->activeSelf()) << damaged;
        EXPECT_FALSE(progressBar->activeSelf()) << damaged;
        EXPECT_EQ(activeScene(), "Start") << damaged;
    }
    // Checked after both passes: a load that fails at the bundle writes no marker.
    EXPECT_FALSE(files::exists(persistent() / "downloadchecker0.json"));
}

TEST_F(BundleSceneLoaderTest, ABundleWithoutScenesLoadsNothing) {
    TempDir sources;
    const fs::path product = sources.path() / "tmo_ocean";
    writeFile(product / "product.json", R"({"name": "tmo_ocean", "version": "1"})");
    // The product holds an object but no scene, so the bundle is valid and the packer accepts it.
    writeFile(product / "objects" / "tmo_ocean.json", R"({"object": {"name": "tmo_ocean"}})");
    std::string error;
    auto packed = pack::packProduct(product, sources.path() / "out", &error);
    ASSERT_TRUE(packed.ok) << error;
    files::createFolder(streaming());
    fs::copy_file(packed.bundlePath, streaming() / "tmo_ocean");

    loader->OnClickYes();
    ASSERT_TRUE(runUntilIdle());
    // The panels look as they do on success, which shows that the bundle was opened. The road ends
    // only where a scene would be chosen, hence no progress line and no switch.
    EXPECT_TRUE(progressBar->activeSelf());
    EXPECT_FALSE(downloader->activeSelf());
    EXPECT_FALSE(logs.contains("Loading progress"));
    EXPECT_EQ(activeScene(), "Start");
}

TEST_F(BundleSceneLoaderTest, StartBundleNeedsTheManifestCopyAndLogsTheCacheCheck) {
    placeTestBundle(streaming() / "tmo_ocean");
    loader->OnClickStartBundle();
    // dbPath names the manifest in the streaming folder, yet the click goes on only once a file of
    // that name lies in the persistent folder. With just the bundle in place, the path is set and
    // nothing else happens.
    EXPECT_EQ(loader->dbPath, (streaming() / "tmo_ocean.manifest").string());
    EXPECT_FALSE(logs.contains("DownloadMOdel"));
    EXPECT_FALSE(logs.contains("Check if cached"));

    // The file put here holds the bundle's bytes and not a manifest, so its presence is what opens
    // the road in this test.
    placeTestBundle(persistent() / "tmo_ocean.manifest");
    loader->OnClickStartBundle();
    EXPECT_TRUE(logs.contains("DownloadMOdel"));
    EXPECT_TRUE(logs.sink().contains("Check if cached: tmo_ocean 9c10a1aa0260efdb72c4d0e756fd37be False"));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(activeScene(), "Ocean");

    // A cached copy of that version turns the check true; CleanCache empties the cache.
    ASSERT_TRUE(firstBundleCache().store("tmo_ocean", BundleSceneLoader::kBundleHash, fixtureDir() / "tmo_ocean"));
    loader->TestFunction();
    EXPECT_TRUE(logs.contains("Check if cached: tmo_ocean 9c10a1aa0260efdb72c4d0e756fd37be True"));
    loader->CleanCache();
    EXPECT_TRUE(firstBundleCache().cachedVersions("tmo_ocean").empty());
    // TestFunction also started a load; it is run to its end so that no routine is left when the
    // application is torn down.
    ASSERT_TRUE(runUntilIdle());
}

// The difference from OnClickStartBundle: there a missing manifest copy stops everything, here it
// only leaves out the cache check and the scene loads all the same.
TEST_F(BundleSceneLoaderTest, TestFunctionStartsTheLoadEvenWithoutTheManifestCopy) {
    placeTestBundle(streaming() / "tmo_ocean");
    loader->TestFunction();
    EXPECT_TRUE(logs.contains("DownloadMOdel"));
    EXPECT_FALSE(logs.contains("Check if cached"));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(activeScene(), "Ocean");
}

TEST_F(BundleSceneLoaderTest, AllowSceneLoadSetsThePermission) {
    EXPECT_FALSE(loader->allowLoading);
    loader->AllowSceneLoad();
    EXPECT_TRUE(loader->allowLoading);
    // The component registers itself as the shared instance by its first frame, which SetUp has
    // already run.
    EXPECT_EQ(BundleSceneLoader::instance.get(), loader);
}

}  // namespace
}  // namespace zk::test
