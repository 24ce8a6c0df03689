// The AR scene start-up with the bundle loader: content on the device, content downloaded
// from a content server on loopback, no connection, broken bundles, retries, the loading bar
// and the steps behind the data-set wait. Real packed bundles, real files, real HTTP.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "app/defines.h"
#include "app/internet_checker.h"
#include "ar/ar_scene_manager.h"
#include "cli/application.h"
#include "content/asset_manager.h"
#include "content/download_manager.h"
#include "content/download_object_handler.h"
#include "content/pack/packer.h"
#include "platform/files.h"
#include "platform/prefs.h"
#include "platform/reachability.h"
#include "platform/reachability_verifier.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/tracking.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "server/content_server.h"
#include "support_net/fault_server.h"
#include "test_support.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using LoadedState = ARSceneManager::LoadedState;

constexpr const char* kProduct = "zv_start_product";

// An AR scene as the shipped one is built: the coordinator, the bundle loader, the
// download manager, the verifier and checker, the tracker's main behaviour (disabled
// until the content is placed) and the five Views with the loading bar.
class SceneStartUpTest : public ::testing::Test {
public:
    void SetUp() override {
        AppConfig config;
        config.folders = Folders::underRoot(dir.path() / "run", defaultDataDir());
        config.dataDir = defaultDataDir();
        app = std::make_unique<Application>(config);
        device = std::make_shared<FixedReachability>(NetworkReachability::ReachableViaLocalAreaNetwork);
        Services::set<DeviceReachability>(device);
        ReachabilityVerifier::setForcedStatus(VerifierStatus::Verified);
        ARSceneManager::TthereIsConnection = false;
        ARSceneManager::connectionAttempt = false;
        app->prefs().SetString("VeskoSeries", kProduct);
        packProduct(dir.path() / "server");
    }
    void TearDown() override {
        app.reset();
        ReachabilityVerifier::setForcedStatus(std::nullopt);
        ARSceneManager::TthereIsConnection = false;
        ARSceneManager::connectionAttempt = false;
        setSettings(Settings::defaults());
    }
    World& world() { return app->world(); }

    // A fresh run (application, folders, log) for the next case of a table.
    void restart() {
        app.reset();
        server.reset();
        TearDown();
        fs::remove_all(dir.path() / "run");
        logs.reset();
        logs.emplace();
        SetUp();
    }

    // The product's root object has a child, so the test sees a real copy in the scene.
    void packProduct(const fs::path& outRoot) {
        auto source = dir.path() / "products" / kProduct;
        fs::remove_all(source);
        test::writeFile(source / "product.json", std::string(R"({"name": ")") + kProduct + R"(", "version": "1"})");
        test::writeFile(source / "objects" / "root.json",
                        std::string(R"({"object": {"name": ")") + kProduct +
                            R"(", "active": false, "children": [{"name": "Heart"}]}})");
        std::string error;
        auto packed = pack::packProduct(source, outRoot, &error);
        ASSERT_TRUE(packed.ok) << error;
        packedBundle = packed.bundlePath;
    }

    std::string bundlePath() const { return ARSceneManager::productBundlePath(kProduct); }
    void placeBundleOnDevice() {
        ASSERT_TRUE(files::createFolder(fs::path(bundlePath()).parent_path()));
        fs::copy_file(packedBundle, bundlePath(), fs::copy_options::overwrite_existing);
    }

    View& makeView(const std::string& name, bool shown) {
        SceneObject& o = world().createObject(name, scene);
        auto* v = o.addComponent<View>();
        v->duration = 0.1f;
        if (!shown) o.setActive(false);
        return *v;
    }

    void buildScene() {
        scene = &world().createScene("ARScene");
        world().createObject("Defines", scene).addComponent<Defines>();
        if (server) Defines::contentURL = server->baseUrl() + "/Zarvik/version1";
        world().createObject("Verifier", scene).addComponent<ReachabilityVerifier>();
        checker = world().createObject("InternetChecker", scene).addComponent<InternetChecker>();
        SceneObject& camera = world().createObject("ARCamera", scene);
        tracker = camera.addComponent<TrackerBehaviour>();
        tracker->setEnabled(false);

        downloadView = &makeView("DownloadAssets", false);
        SceneObject& bar = world().createObject("LoadingBar", scene);
        bar.setParent(&downloadView->sceneObject());
        progress = bar.addComponent<ProgressBar>();
        handler = bar.addComponent<DownloadObjectHandler>();
        handler->progressor = progress;
        errorView = &makeView("ErrorDownload", false);
        localView = &makeView("LoadLocalAssets", false);
        internetView = &makeView("InternetError", false);
        gesturesView = &makeView("HandGestures", false);

        auto* downloads = world().createObject("DownloadManager", scene).addComponent<DownloadManager>();
        downloads->downloadProgressPanel = downloadView;
        assets = world().createObject("AssetManager", scene).addComponent<AssetManager>();
        manager = world().createObject("ARSceneManager", scene).addComponent<ARSceneManager>();
        manager->internet = checker;
        manager->downloadAssetsView = downloadView;
        manager->errorDownloadView = errorView;
        manager->loadLocalAssetsView = localView;
        manager->internetErrorView = internetView;
        manager->handGesturesView = gesturesView;
    }

    void serveContent() {
        server = std::make_unique<ContentServer>(dir.path() / "server");
        ASSERT_TRUE(server->start());
    }

    // Steps frames (in real time: bundles open and files download on worker threads).
    bool runUntil(const std::function<bool()>& done, double seconds = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            world().step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool runUntilSettled() {
        return runUntil([&] { return manager->assetLoaded != LoadedState::LOADING; });
    }
    SceneObject* placedContent() const {
        for (auto& root : scene->roots())
            if (root->name == kProduct) return root.get();
        return nullptr;
    }
    std::size_t placedCopies() const {
        std::size_t n = 0;
        for (auto& root : scene->roots()) n += root->name == kProduct;
        return n;
    }

    test::TempDir dir;
    std::optional<test::LogCapture> logs{std::in_place};
    std::unique_ptr<Application> app;
    std::shared_ptr<FixedReachability> device;
    std::unique_ptr<ContentServer> server;
    fs::path packedBundle;
    Scene* scene = nullptr;
    InternetChecker* checker = nullptr;
    TrackerBehaviour* tracker = nullptr;
    View* downloadView = nullptr;
    View* errorView = nullptr;
    View* localView = nullptr;
    View* internetView = nullptr;
    View* gesturesView = nullptr;
    ProgressBar* progress = nullptr;
    DownloadObjectHandler* handler = nullptr;
    AssetManager* assets = nullptr;
    ARSceneManager* manager = nullptr;
};

TEST_F(SceneStartUpTest, ContentOnTheDeviceIsPlacedWithoutAProbe) {
    placeBundleOnDevice();
    ReachabilityVerifier::setForcedStatus(VerifierStatus::Offline);  // no connection is needed
    device->set(NetworkReachability::NotReachable);
    buildScene();

    world().step();  // the first frame
    EXPECT_EQ(manager->activeProduct, kProduct);
    EXPECT_EQ(manager->assetManager.get(), assets);
    EXPECT_EQ(manager->irv.get(), world().findObjectOfType<ReachabilityVerifier>());
    EXPECT_TRUE(Services::get<Tracking>()->initRequests() >= 1);
    EXPECT_TRUE(localView->visible());
    EXPECT_TRUE(logs->contains(std::string("Initializing: ") + kProduct));
    EXPECT_TRUE(logs->contains(std::string(kProduct) + " has local"));
    EXPECT_FALSE(logs->contains("Returned internet status"));
    EXPECT_FALSE(logs->contains("Downloading for:"));

    ASSERT_TRUE(runUntilSettled());
    EXPECT_EQ(manager->assetLoaded, LoadedState::SUCCEEDED);
    world().step();
    EXPECT_TRUE(logs->contains(std::string("assetLoaded ") + kProduct));
    EXPECT_FALSE(logs->contains("Returned internet status"));

    SceneObject* content = placedContent();
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->activeSelf());  // the template ships inactive; the copy is set active
    EXPECT_NE(content->findChild("Heart"), nullptr);
    EXPECT_TRUE(tracker->enabled());
    EXPECT_FALSE(localView->visible());
    EXPECT_FALSE(downloadView->visible());
    EXPECT_TRUE(gesturesView->visible());
    EXPECT_FALSE(errorView->visible());
    EXPECT_FLOAT_EQ(progress->fraction(), 1.0f);  // the bar is full once the file is open
    // The open of this one-asset bundle may finish on its worker before the Routine's first
    // look at it, and then no progress line is logged; the lines that are logged count up.
    int lastPercent = 0;
    for (const std::string& text : logs->texts()) {
        if (text.rfind("Loading... ", 0) != 0) continue;
        const int percent = std::stoi(text.substr(11));
        EXPECT_GE(percent, lastPercent) << text;
        EXPECT_LE(percent, 100) << text;
        lastPercent = percent;
    }
    // Nothing reports the data sets: the initialisation waits there and the panel stays as it is.
    EXPECT_EQ(manager->datasetLoaded, LoadedState::LOADING);
    EXPECT_FALSE(logs->contains("datasetLoaded"));
}

TEST_F(SceneStartUpTest, MissingContentIsDownloadedFirstWhenAConnectionWasSeen) {
    serveContent();
    ARSceneManager::TthereIsConnection = true;  // seen earlier in the run
    // An empty leftover of an earlier attempt counts as absent and is replaced.
    test::writeFile(dir.path() / "run" / "persistent" / "content" / "Android" / kProduct, "");
    buildScene();

    world().step();
    EXPECT_TRUE(logs->contains(std::string("Initializing: ") + kProduct));
    EXPECT_TRUE(logs->contains(std::string("Downloading for: ") + kProduct));
    EXPECT_TRUE(downloadView->visible());  // the download manager's panel
    EXPECT_FALSE(localView->visible());
    EXPECT_FALSE(logs->contains(" has local"));

    ASSERT_TRUE(runUntilSettled());
    EXPECT_EQ(manager->assetLoaded, LoadedState::SUCCEEDED);
    EXPECT_EQ(test::readFile(bundlePath()), test::readFile(packedBundle));
    EXPECT_TRUE(logs->contains("All downloaded!"));
    ASSERT_NE(placedContent(), nullptr);
    EXPECT_TRUE(tracker->enabled());
    world().runFrames(12);  // the hide animation
    EXPECT_FALSE(downloadView->visible());
    EXPECT_TRUE(gesturesView->visible());
}

// The verifier answers from a worker thread, before or after the scene's first frame: the
// start waits for that answer instead of taking "not answered yet" for "no connection".
TEST_F(SceneStartUpTest, APendingVerifierDelaysTheDecisionUntilItAnswers) {
    serveContent();
    // First AR scene of the run, the verifier still pending on the first frame.
    ReachabilityVerifier::setForcedStatus(VerifierStatus::PendingVerification);
    buildScene();

    world().runFrames(10);
    EXPECT_FALSE(internetView->visible());
    EXPECT_FALSE(logs->contains("Initializing:"));

    ReachabilityVerifier::setForcedStatus(VerifierStatus::Verified);  // the answer comes
    world().runFrames(2);
    EXPECT_TRUE(ARSceneManager::TthereIsConnection);
    EXPECT_EQ(logs->count(std::string("Initializing: ") + kProduct), 1u);
    ASSERT_TRUE(runUntilSettled());
    EXPECT_EQ(manager->assetLoaded, LoadedState::SUCCEEDED);
    EXPECT_NE(placedContent(), nullptr);
    EXPECT_FALSE(internetView->visible());
}

// The real verifier asks the server on a worker thread, so its answer lands before the
// scene's first frame or some frames after it, as the threads happen to run: every fresh
// start goes on to the download all the same.
TEST_F(SceneStartUpTest, EveryFreshStartWithARealVerifierDownloads) {
    const auto began = std::chrono::steady_clock::now();
    for (int start = 0; start < 10; ++start) {
        if (start > 0) restart();
        ContentServerOptions options;
        options.verifierPath = "/reachability.txt";
        options.verifierBody = settings().verifierExpectedBody;
        server = std::make_unique<ContentServer>(dir.path() / "server", options);
        ASSERT_TRUE(server->start());
        Settings withVerifier = settings();
        withVerifier.verifierUrl = server->baseUrl() + "/reachability.txt";
        setSettings(withVerifier);
        ReachabilityVerifier::setForcedStatus(std::nullopt);
        buildScene();
        // Every other start gives the answer time to arrive before the first frame.
        if (start % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ASSERT_TRUE(runUntil([&] { return logs->contains(std::string("Downloading for: ") + kProduct); }, 5))
            << "start " << start << " never downloaded";
        EXPECT_TRUE(logs->contains("Returned internet status: Wifi")) << "start " << start;
        EXPECT_FALSE(internetView->visible()) << "start " << start;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
}

// With no connection seen the internet-error View stays, also when a later re-check sees the
// network come up: only the retry starts the initialisation, and its success takes the View away.
TEST_F(SceneStartUpTest, NoConnectionShowsTheInternetErrorUntilRetry) {
    serveContent();
    ReachabilityVerifier::setForcedStatus(VerifierStatus::Offline);
    device->set(NetworkReachability::NotReachable);
    buildScene();

    world().step();
    EXPECT_TRUE(internetView->visible());
    EXPECT_FALSE(logs->contains("Initializing:"));

    device->set(NetworkReachability::ReachableViaLocalAreaNetwork);
    ReachabilityVerifier::setForcedStatus(VerifierStatus::Verified);  // the connection comes up
    world().runFrames(6 * 60);
    EXPECT_TRUE(ARSceneManager::TthereIsConnection);
    EXPECT_FALSE(logs->contains("Initializing:"));  // only the retry starts the initialisation
    EXPECT_EQ(manager->assetLoaded, LoadedState::LOADING);

    manager->RetryDownload();
    EXPECT_TRUE(logs->contains(std::string("Initializing: ") + kProduct));
    ASSERT_TRUE(runUntilSettled());
    EXPECT_EQ(manager->assetLoaded, LoadedState::SUCCEEDED);
    EXPECT_NE(placedContent(), nullptr);
    world().runFrames(30);
    EXPECT_FALSE(internetView->visible());
}

// A product file that does not open is moved aside (the copy elsewhere is not touched),
// so it no longer counts as present and the next attempt fetches the product again.
TEST_F(SceneStartUpTest, BrokenBundlesFailWithTheErrorViewAndAreMovedAside) {
    struct Case {
        const char* name;
        std::function<void(SceneStartUpTest&)> prepare;
    };
    const Case cases[] = {
        {"not a zip", [](SceneStartUpTest& t) { test::writeFile(t.bundlePath(), "this is not a bundle"); }},
        {"truncated", [](SceneStartUpTest& t) {
             std::string bytes = test::readFile(t.packedBundle);
             test::writeFile(t.bundlePath(), bytes.substr(0, bytes.size() / 2));
         }},
        // Present under another folder of the content folder: found, but opened at the fixed path.
        {"elsewhere", [](SceneStartUpTest& t) {
             fs::path other = fs::path(Defines::localPath) / "video" / kProduct;
             files::createFolder(other.parent_path());
             fs::copy_file(t.packedBundle, other);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        buildScene();  // Defines sets the content folder on creation
        c.prepare(*this);
        const std::string before = files::readAll(bundlePath()).value_or("(none)");
        const fs::path elsewhere = fs::path(Defines::localPath) / "video" / kProduct;
        const std::string elsewhereBefore = files::readAll(elsewhere).value_or("(none)");

        world().step();
        // The local-load panel is shown in the first frame. A file that is not there fails to
        // open at once, and the worker's answer can come within that same frame: the panel is
        // then already on its way out (still active, no longer visible).
        EXPECT_TRUE(localView->visible() ||
                    (manager->assetLoaded == LoadedState::FAILED && localView->sceneObject().activeSelf()));
        ASSERT_TRUE(runUntilSettled());
        EXPECT_EQ(manager->assetLoaded, LoadedState::FAILED);
        world().step();
        EXPECT_EQ(logs->count("Failed loading asset bundle"), 1u);
        EXPECT_TRUE(errorView->visible());
        EXPECT_FALSE(gesturesView->visible());
        EXPECT_FALSE(tracker->enabled());
        EXPECT_EQ(placedContent(), nullptr);
        EXPECT_FLOAT_EQ(progress->fraction(), 1.0f);
        world().runFrames(12);
        EXPECT_FALSE(localView->visible());  // the load is over: its panel goes
        EXPECT_FALSE(downloadView->visible());
        EXPECT_FALSE(fs::exists(bundlePath()));
        const fs::path aside = AssetManager::setAsidePath(bundlePath());
        EXPECT_EQ(aside.parent_path(), fs::path(bundlePath()).parent_path());
        EXPECT_EQ(aside.filename().string(), std::string(".") + kProduct + ".damaged");
        EXPECT_EQ(files::readAll(aside).value_or("(none)"), before);
        EXPECT_EQ(logs->count("Moved the damaged file "), before == "(none)" ? 0u : 1u);
        EXPECT_EQ(files::readAll(elsewhere).value_or("(none)"), elsewhereBefore);
    }
}

// Wrong bytes that arrive as a whole download (an error page sent with status 200): the
// file is moved aside, and the retry downloads the product again and waits for it.
TEST_F(SceneStartUpTest, ADownloadThatIsNoBundleIsSetAsideAndTheRetryFetchesItAgain) {
    test::FaultServer faulty;
    faulty.setBody(test::readFile(packedBundle));
    faulty.setFault(test::Fault::HtmlSuccess);
    ARSceneManager::TthereIsConnection = true;
    buildScene();
    Defines::contentURL = faulty.url("/Zarvik/version1");
    world().step();
    ASSERT_TRUE(runUntilSettled());
    ASSERT_EQ(manager->assetLoaded, LoadedState::FAILED);
    EXPECT_TRUE(logs->contains(std::string(kProduct) + " Completed"));
    EXPECT_TRUE(logs->contains("not a readable zip archive"));
    EXPECT_FALSE(fs::exists(bundlePath()));
    EXPECT_NE(files::readAll(AssetManager::setAsidePath(bundlePath())).value_or("").find("<html>"), std::string::npos);
    // The user retries once the failure is shown: the scene takes it in on a frame after the
    // one where the load ends, and a retry in between would be seen as that same attempt.
    world().runFrames(2);
    ASSERT_EQ(logs->count("Failed loading asset bundle"), 1u);
    const int requestsBefore = faulty.requestCount();

    faulty.setFault(test::Fault::None);
    manager->RetryDownload();
    ASSERT_TRUE(runUntilSettled());
    EXPECT_EQ(manager->assetLoaded, LoadedState::SUCCEEDED);
    EXPECT_EQ(faulty.requestCount(), requestsBefore + 1);
    EXPECT_EQ(test::readFile(bundlePath()), test::readFile(packedBundle));
    EXPECT_EQ(logs->count("Failed loading asset bundle"), 1u);
    EXPECT_EQ(placedCopies(), 1u);
}

TEST_F(SceneStartUpTest, RetryAfterAFailureWaitsForItsOwnOutcome) {
    buildScene();
    test::writeFile(bundlePath(), "broken");
    world().step();
    ASSERT_TRUE(runUntilSettled());
    ASSERT_EQ(manager->assetLoaded, LoadedState::FAILED);
    world().runFrames(2);
    ASSERT_TRUE(errorView->visible());

    // The error View is left up here, as a retry bound to the coordinator alone leaves it.
    placeBundleOnDevice();  // the file is good now
    manager->RetryDownload();
    EXPECT_EQ(manager->assetLoaded, LoadedState::LOADING);
    world().runFrames(2);
    EXPECT_EQ(logs->count("Failed loading asset bundle"), 1u);  // no stale failure for the new attempt
    ASSERT_TRUE(runUntilSettled());
    EXPECT_EQ(manager->assetLoaded, LoadedState::SUCCEEDED);
    world().runFrames(30);
    EXPECT_FALSE(errorView->visible());  // the success takes the error away
    EXPECT_EQ(logs->count("Failed loading asset bundle"), 1u);
    EXPECT_EQ(placedCopies(), 1u);
}

TEST_F(SceneStartUpTest, RetryAfterAFailedDownloadWaitsForTheNewTransfer) {
    fs::rename(packedBundle, dir.path() / "held back");  // the server does not have it yet
    serveContent();
    ARSceneManager::TthereIsConnection = true;
    buildScene();
    world().step();
    ASSERT_TRUE(runUntilSettled());
    ASSERT_EQ(manager->assetLoaded, LoadedState::FAILED);
    EXPECT_TRUE(logs->contains(std::string(kProduct) + " FAILED"));
    world().runFrames(2);  // the scene shows the failure before the user retries
    ASSERT_EQ(logs->count("Failed loading asset bundle"), 1u);

    fs::rename(dir.path() / "held back", packedBundle);  // now it has
    manager->RetryDownload();
    ASSERT_TRUE(runUntilSettled());
    EXPECT_EQ(manager->assetLoaded, LoadedState::SUCCEEDED);
    EXPECT_EQ(logs->count("Failed loading asset bundle"), 1u);
    EXPECT_EQ(test::readFile(bundlePath()), test::readFile(packedBundle));
    EXPECT_EQ(placedCopies(), 1u);
}

TEST_F(SceneStartUpTest, BundleWithoutTheRequestedRootObjectFailsInsteadOfWaitingForever) {
    buildScene();
    placeBundleOnDevice();
    world().step();
    ASSERT_TRUE(runUntilSettled());
    ASSERT_EQ(manager->assetLoaded, LoadedState::SUCCEEDED);

    manager->assetLoaded = LoadedState::LOADING;
    manager->StartRoutine(assets->LoadAndInstantiateObject(kProduct, "zv_no_such_object"));
    ASSERT_TRUE(runUntilSettled());
    EXPECT_EQ(manager->assetLoaded, LoadedState::FAILED);
    EXPECT_TRUE(logs->contains("holds no object named 'zv_no_such_object'"));
    EXPECT_EQ(placedCopies(), 1u);
}

TEST_F(SceneStartUpTest, ShortVariantLoadsFromTheContentFolderItselfAndTouchesNothingElse) {
    buildScene();
    placeBundleOnDevice();
    world().step();
    ASSERT_TRUE(runUntilSettled());
    ASSERT_EQ(placedCopies(), 1u);

    struct Case {
        const char* name;
        bool inContentFolder;
        LoadedState outcome;
    };
    for (Case c : {Case{"platform subfolder only", false, LoadedState::FAILED}, Case{"content folder", true, LoadedState::SUCCEEDED}}) {
        SCOPED_TRACE(c.name);
        const fs::path rootCopy = fs::path(Defines::localPath) / kProduct;
        if (c.inContentFolder) fs::copy_file(packedBundle, rootCopy);
        tracker->setEnabled(false);
        gesturesView->Hide(true);
        manager->assetLoaded = LoadedState::LOADING;
        // As a scene binding calls it: started on the bundle loader itself.
        ASSERT_TRUE(app->registry().invoke(*assets, "LoadAndInstantiateObject", OpArg{nlohmann::json(kProduct)}));
        ASSERT_TRUE(runUntilSettled());
        EXPECT_EQ(manager->assetLoaded, c.outcome);
        EXPECT_TRUE(logs->contains("Opening asset bundle " + rootCopy.string()));
        EXPECT_EQ(placedCopies(), c.inContentFolder ? 2u : 1u);
        EXPECT_FALSE(tracker->enabled());
        EXPECT_FALSE(gesturesView->visible());
    }
    SceneObject* shortCopy = scene->roots().back().get();
    ASSERT_EQ(shortCopy->name, kProduct);
    EXPECT_FALSE(shortCopy->activeSelf());  // instantiated as loaded: the template ships inactive
}

TEST_F(SceneStartUpTest, ProductKeyThatLeavesTheContentFolderIsRefused) {
    serveContent();
    ARSceneManager::TthereIsConnection = true;
    // A real bundle where "../zv_start_product" would lead from the platform subfolder.
    buildScene();
    fs::copy_file(packedBundle, fs::path(Defines::localPath) / kProduct);
    app->prefs().SetString("VeskoSeries", std::string("../") + kProduct);

    world().step();
    ASSERT_TRUE(runUntilSettled());
    EXPECT_EQ(manager->assetLoaded, LoadedState::FAILED);
    EXPECT_TRUE(logs->contains("is not a product key"));
    EXPECT_FALSE(logs->contains("Opening asset bundle"));
    EXPECT_EQ(placedContent(), nullptr);
}

TEST_F(SceneStartUpTest, LoadingPercentIsTruncatedNotRounded) {
    const std::pair<float, int> cases[] = {{0.0f, 0}, {0.4599f, 45}, {0.455f, 45}, {0.999f, 99}, {1.0f, 100}};
    for (auto [fraction, percent] : cases) EXPECT_EQ(AssetManager::loadingPercent(fraction), percent) << fraction;
}

TEST_F(SceneStartUpTest, LoadingBarTakesPercentagesAndResetEmptiesIt) {
    buildScene();  // the download View is hidden: its object is inactive
    const std::pair<float, float> cases[] = {{45.0f, 0.45f}, {100.0f, 1.0f}, {150.0f, 1.0f}, {-5.0f, 0.0f},
                                             {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (auto [percent, fill] : cases) {
        manager->UpdateLoadingBar(percent);
        EXPECT_FLOAT_EQ(progress->fraction(), fill) << percent;
    }
    manager->UpdateLoadingBar(70.0f);
    manager->ResetLoadingBar(0.7f);  // the argument is not used
    EXPECT_FLOAT_EQ(progress->fraction(), 0.0f);
}

TEST_F(SceneStartUpTest, DataSetStateReleasesTheStepsBehindItsWait) {
    struct Case {
        LoadedState dataSets;
        bool downloaded;
    };
    for (Case c : {Case{LoadedState::SUCCEEDED, false}, Case{LoadedState::FAILED, false}, Case{LoadedState::SUCCEEDED, true}}) {
        SCOPED_TRACE(std::string(loadedStateName(c.dataSets)) + (c.downloaded ? " after a download" : ""));
        restart();
        if (c.downloaded) {
            serveContent();
            ARSceneManager::TthereIsConnection = true;
        }
        buildScene();
        // The AR scene loaded afresh is a small one here, not the shipped scene.
        SceneCatalog catalog;
        catalog.addBuildScene(SceneSource{"ARScene", "test", [] { return std::optional<std::string>(R"({"objects": []})"); }, nullptr});
        world().setSceneCatalog(std::move(catalog));
        if (!c.downloaded) placeBundleOnDevice();
        world().step();
        ASSERT_TRUE(runUntilSettled());
        world().runFrames(3);
        downloadView->Show(true);

        manager->Set_datasetLoaded(c.dataSets);
        world().runFrames(3);
        EXPECT_EQ(logs->contains(std::string("datasetLoaded ") + kProduct), c.dataSets == LoadedState::SUCCEEDED);
        if (c.downloaded) {
            // Content fetched in this scene: the AR scene is loaded afresh, now from the device
            // (the old scene's Views went with it).
            EXPECT_EQ(world().activeScene()->name(), "ARScene");
            EXPECT_NE(world().activeScene(), scene);
        } else {
            EXPECT_EQ(errorView->visible(), c.dataSets == LoadedState::FAILED);
            EXPECT_FALSE(downloadView->sceneObject().activeSelf());  // Close_LoadingPanel
            EXPECT_EQ(world().activeScene(), scene);
        }
    }
}

}  // namespace
}  // namespace zk
