// The bundle manager over real packed bundles: folder and HTTP sources, root objects
// built from their templates, unloading that keeps loaded objects, bundle scenes, the cache.

#include <gtest/gtest.h>

#include "content/pack/packer.h"
#include "platform/bundle/verified_record.h"
#include "platform/bundle_manager.h"
#include "platform/files.h"
#include "platform/main_thread.h"
#include "platform/registry.h"
#include "platform/tracking.h"
#include "platform/world.h"
#include "server/content_server.h"
#include "test_support.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary root, a world, and a small product packed into a real bundle.
// The bundle ends up in two places: the server folder, which the HTTP test serves, and
// streamingAssets, which the folder tests read.
class BundleManagerTest : public ::testing::Test {
protected:
    BundleManagerTest() {
        // The object template below names a Trackable component, so the tracking types are
        // registered before the world is built on this registry.
        register_tracking(registry);
        setFolders(Folders::underRoot(dir.path() / "data", dir.path() / "readonly"));
        folders().createWritable();
        // copy_file at the end does not create parent folders, so this one has to exist by then.
        files::createFolder(folders().streamingAssets);
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>());
        world->createScene("Main");
        auto product = dir.path() / "src" / "zv_demo";
        test::writeFile(product / "product.json", R"({"name": "zv_demo", "version": "1"})");
        test::writeFile(product / "objects" / "zv_demo.json",
                        R"({"object": {"name": "zv_demo", "children": [{"name": "HeartPanel",
                            "components": [{"type": "Trackable", "fields": {"name": "HeartPanel"}}]}]}})");
        // Tests take scenePaths().back() and expect ocean, so a scene added here must not come
        // after it in that list.
        test::writeFile(product / "scenes" / "first.json", R"({"name": "first", "objects": []})");
        test::writeFile(product / "scenes" / "ocean.json", R"({"name": "ocean", "objects": [{"name": "Water"}]})");
        std::string error;
        auto packed = pack::packProduct(product, dir.path() / "server", &error);
        // An ASSERT cannot be used in a constructor, so after a failed packing the lines below
        // still run.
        EXPECT_TRUE(packed.ok) << error;
        bundlePath = packed.bundlePath;
        hash = packed.manifest.hash;
        // The copy has no extension: its file name is exactly the name that tests pass to
        // RequestBundle.
        fs::copy_file(bundlePath, folders().streamingAssets / "zv_demo");
    }
    // The queue is shared by the whole process, so work left over here would reach the next test.
    // The body runs before the members are destroyed, while the world still exists.
    ~BundleManagerTest() override { MainThreadQueue::instance().clear(); }

    template <class R>
    void stepUntilDone(R& request, int maxFrames = 2000) {
        // The limit turns a request that never finishes into a failed test instead of a hang.
        for (int i = 0; i < maxFrames && !request->isDone(); ++i) {
            world->step();
            // The first 51 frames run at full speed. From i = 51 each frame also waits 1 ms, which
            // gives work outside this thread at least 1.9 seconds (1949 sleeps) before the limit.
            if (i > 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failure here returns only from this helper; the calling test goes on with its next
        // line.
        ASSERT_TRUE(request->isDone());
    }

    // Members are destroyed in reverse order, so the world goes before the registry it was built
    // on, and the folder goes last.
    test::TempDir dir;
    TypeRegistry registry;
    std::unique_ptr<World> world;
    fs::path bundlePath;
    std::string hash;
};

TEST_F(BundleManagerTest, StreamingAssetsSourceYieldsTheBundleAndItsRootObjectSurvivesTheUnload) {
    BundleManager abm;
    // The host can never resolve, so a successful initialisation shows that the later
    // UseStreamingAssets call replaced this address.
    abm.SetBaseUri("http://example.invalid/Trelmo/");
    abm.UseStreamingAssets();
    std::vector<bool> told;
    auto init = abm.Initialize([&](bool ok) { told.push_back(ok); });
    EXPECT_FALSE(init->isDone());  // reported on a later frame
    stepUntilDone(init);
    EXPECT_TRUE(init->success());
    // A list rather than a flag, so that a second call of the callback would show too.
    EXPECT_EQ(told, std::vector<bool>{true});

    auto request = abm.RequestBundle("zv_demo");
    stepUntilDone(request);
    ASSERT_NE(request->bundle(), nullptr);
    auto bundle = request->bundle();
    EXPECT_EQ(bundle->scenePaths().back(), "scenes/ocean.json");
    EXPECT_EQ(bundle->manifest().hash, hash);

    auto load = BundleObjectRequest::start(*world, bundle, "zv_demo");
    stepUntilDone(load);
    ASSERT_NE(load->asset(), nullptr);
    // The order matters: the bundle is unloaded after the object was loaded but before it is
    // instantiated, so the copy below must come from the loaded object alone.
    abm.UnloadBundle("zv_demo");
    EXPECT_TRUE(bundle->isUnloaded());
    EXPECT_TRUE(abm.loadedBundles().empty());

    SceneObject* copy = world->instantiate(*load->asset());
    ASSERT_NE(copy, nullptr);
    auto* t = copy->findChild("HeartPanel")->getComponent<Trackable>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->trackableName, "HeartPanel");
    EXPECT_NE(world->find("zv_demo/HeartPanel"), nullptr);
    abm.Dispose();
    // Asked without stepping a frame: a disposed manager has no bundle to give, even for a name it
    // served before.
    EXPECT_EQ(abm.RequestBundle("zv_demo")->bundle(), nullptr);
}

TEST_F(BundleManagerTest, RefusedRequestsYieldNoBundleAndSayWhy) {
    test::writeFile(folders().streamingAssets / "broken", "not a zip at all");
    BundleManager abm;
    abm.UseStreamingAssets();
    EXPECT_EQ(abm.RequestBundle("zv_demo")->bundle(), nullptr);  // before initialisation
    auto init = abm.Initialize();
    stepUntilDone(init);
    struct Case {
        std::string name;
        std::string logged;
    };
    // The first four names are refused for their form, before a file matters: "../zv_demo" would
    // lead out of the source folder. The last two are proper names, one without a file and one
    // whose file is no zip, and both give the same message.
    for (const Case& c : std::vector<Case>{{"", "not a plain file name"},
                                           {"..", "not a plain file name"},
                                           {"/", "not a plain file name"},
                                           {"../zv_demo", "not a plain file name"},
                                           {"absent", "not a valid bundle"},
                                           {"broken", "not a valid bundle"}}) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a line logged for an earlier name cannot satisfy this
        // one.
        test::LogCapture log;
        auto r = abm.RequestBundle(c.name);
        stepUntilDone(r);
        EXPECT_EQ(r->bundle(), nullptr);
        EXPECT_TRUE(log.contains(c.logged));
    }
}

TEST_F(BundleManagerTest, InitialisationFailsForAMissingFolderOrAHostlessUri) {
    for (std::string uri : {(dir.path() / "nowhere").string(), std::string("http:///x"), std::string()}) {
        SCOPED_TRACE(uri);
        BundleManager abm;
        // The empty entry stands for a manager that was never given a source.
        if (!uri.empty()) abm.SetBaseUri(uri);
        // Starts as true, so finding false afterwards proves that the callback ran.
        bool told = true;
        auto init = abm.Initialize([&](bool ok) { told = ok; });
        stepUntilDone(init);
        EXPECT_FALSE(init->success());
        EXPECT_FALSE(told);
        EXPECT_FALSE(abm.IsInitialized());
    }
}

TEST_F(BundleManagerTest, HttpSourceDownloadsIntoTheCacheByContentHash) {
    ContentServer server(dir.path() / "server");
    ASSERT_TRUE(server.start());
    BundleCache& cache = firstBundleCache();
    // Asked before the download, so that the later true can only come from it.
    EXPECT_FALSE(cache.isCached("zv_demo", hash));
    BundleManager abm;
    abm.SetBaseUri(server.baseUrl() + "/Zarvik/version1/Android");
    auto init = abm.Initialize();
    stepUntilDone(init);
    ASSERT_TRUE(init->success());
    auto r = abm.RequestBundle("zv_demo");
    stepUntilDone(r);
    ASSERT_NE(r->bundle(), nullptr) << r->error();
    // Checked while it arrived: its record was written before the open, which took its word.
    EXPECT_TRUE(std::filesystem::exists(bundle::recordPathFor(r->bundle()->path())));
    EXPECT_TRUE(cache.isCached("zv_demo", hash));
    EXPECT_EQ(cache.cachedVersions("zv_demo"), std::vector<std::string>{hash});

    // A name the server does not have must still finish the request, only without a bundle.
    auto missing = abm.RequestBundle("zv_galaxy");
    stepUntilDone(missing);
    EXPECT_EQ(missing->bundle(), nullptr);
    EXPECT_TRUE(cache.clear());
    EXPECT_FALSE(cache.isCached("zv_demo", hash));
}

TEST_F(BundleManagerTest, BundleSceneLoadsByPathWithHeldActivationAfterTheBundleIsReleased) {
    auto bundle = ContentBundle::openSync(bundlePath);
    ASSERT_NE(bundle, nullptr);
    auto key = addBundleScene(*world, bundle, bundle->scenePaths().back());
    ASSERT_TRUE(key);
    EXPECT_FALSE(addBundleScene(*world, bundle, "scenes/none.json"));
    auto op = world->loadSceneAsyncByPath(*key);
    ASSERT_NE(op, nullptr);
    // Set before the first step, so the scene cannot become active during the loop below.
    op->allowSceneActivation = false;
    // A held load stops at 0.9 and is not done, so stepUntilDone would run into its limit here.
    for (int i = 0; i < 2000 && op->progress() < 0.9f; ++i) {
        world->step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_FALSE(op->isDone());
    // Unloaded while the load waits at 0.9: activation has to manage with what was already read.
    bundle->unload();
    op->allowSceneActivation = true;
    stepUntilDone(op);
    EXPECT_EQ(world->activeScene()->name(), "ocean");
    EXPECT_NE(world->find("Water"), nullptr);
}

}  // namespace
}  // namespace zk
