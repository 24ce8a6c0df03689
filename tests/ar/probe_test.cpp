/*
 * Checks how the AR scene's coordinator finds out whether there is a connection and how it keeps
 * that answer up to date. Init waits until the verifier has settled, asks the checker, records the
 * result in two static flags and leaves a repeating re-check running. The fixture controls both
 * inputs: the device's reachability through FixedReachability and the verifier through a forced
 * status. The flags and the forced status belong to the process and not to the application, so
 * they are set before each test and cleared after it.
 */
#include <gtest/gtest.h>

#include "app/internet_checker.h"
#include "ar/ar_scene_manager.h"
#include "cli/application.h"
#include "platform/reachability.h"
#include "platform/reachability_verifier.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk {
namespace {

// A fresh application per test with a coordinator, its verifier and a checker.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig config;
        config.folders = Folders::underRoot(dir.path(), defaultDataDir());
        config.dataDir = defaultDataDir();
        app = std::make_unique<Application>(config);
        scene = &app->world().createScene("Test");
        device = std::make_shared<FixedReachability>(NetworkReachability::ReachableViaLocalAreaNetwork);
        Services::set<DeviceReachability>(device);
        // Forced before the verifier component is created, so its answer is decided by the test
        // from the start.
        ReachabilityVerifier::setForcedStatus(VerifierStatus::Verified);
        ARSceneManager::TthereIsConnection = false;
        ARSceneManager::connectionAttempt = false;
        verifier = world().createObject("Verifier", scene).addComponent<ReachabilityVerifier>();
        checker = world().createObject("Checker", scene).addComponent<InternetChecker>();
        manager = world().createObject("ARSceneManager", scene).addComponent<ARSceneManager>();
        manager->irv = verifier;
        manager->internet = checker;
    }
    void TearDown() override {
        // The application goes first, so no component is left running when the forced status, the
        // flags and the settings change back.
        app.reset();
        ReachabilityVerifier::setForcedStatus(std::nullopt);
        ARSceneManager::TthereIsConnection = false;
        ARSceneManager::connectionAttempt = false;
        setSettings(Settings::defaults());
    }
    World& world() { return app->world(); }

    test::TempDir dir;
    test::LogCapture logs;
    std::unique_ptr<Application> app;
    Scene* scene = nullptr;
    std::shared_ptr<FixedReachability> device;
    ReachabilityVerifier* verifier = nullptr;
    InternetChecker* checker = nullptr;
    ARSceneManager* manager = nullptr;
};

TEST_F(ProbeTest, SettledVerifierSetsTheFlagInsideTheStartCall) {
    // The routine runs inside this call up to its first wait. A settled verifier gives it nothing
    // to wait for, so the results are checked without stepping a frame.
    manager->StartRoutine(manager->Init());
    EXPECT_TRUE(ARSceneManager::TthereIsConnection);
    EXPECT_TRUE(ARSceneManager::connectionAttempt);
    EXPECT_TRUE(logs.contains("Returned internet status: Wifi"));
    EXPECT_TRUE(manager->IsInvoking("CheckForInternet"));
}

TEST_F(ProbeTest, PendingVerifierKeepsTheProbeWaitingUntilItSettles) {
    ReachabilityVerifier::setForcedStatus(VerifierStatus::PendingVerification);
    manager->StartRoutine(manager->Init());
    world().runFrames(10);
    EXPECT_FALSE(ARSceneManager::connectionAttempt);
    EXPECT_FALSE(logs.contains("Returned internet status"));

    ReachabilityVerifier::setForcedStatus(VerifierStatus::Verified);
    world().runFrames(2);
    EXPECT_TRUE(ARSceneManager::TthereIsConnection);
    EXPECT_EQ(logs.count("Returned internet status: Wifi"), 1u);
}

TEST_F(ProbeTest, PendingAnswerLeavesTheFlagAsItWas) {
    device->set(NetworkReachability::ReachableViaLocalAreaNetwork);
    ReachabilityVerifier::setForcedStatus(VerifierStatus::PendingVerification);
    // With the flag false the checker is asked and answers "Pending", which must not be read as a
    // connection or as the lack of one. With the flag true it is not asked, so its status is
    // checked only in the first round.
    for (bool before : {false, true}) {
        ARSceneManager::TthereIsConnection = before;
        ARSceneManager::connectionAttempt = true;
        manager->CheckForInternet();  // asks only when no connection was seen
        if (!before) {
            EXPECT_EQ(checker->status, "Pending");
        }
        EXPECT_EQ(ARSceneManager::TthereIsConnection, before);
    }
}

TEST_F(ProbeTest, OfflineClearsTheFlagAndTheRecheckFindsTheConnectionLater) {
    ARSceneManager::TthereIsConnection = true;  // seen in an earlier AR scene of the run
    // The verifier is still forced to Verified, so the device's own state decides here, and it
    // also clears a connection seen earlier.
    device->set(NetworkReachability::NotReachable);
    manager->StartRoutine(manager->Init());
    EXPECT_FALSE(ARSceneManager::TthereIsConnection);

    device->set(NetworkReachability::ReachableViaCarrierDataNetwork);
    // 5.5 * 60 gives 330 frames, 5.5 s at 60 frames per second: past the re-check at 5 s and well
    // short of another one at 10 s.
    world().runFrames(static_cast<int>(5.5 * 60));  // one re-check after 5 s
    EXPECT_TRUE(ARSceneManager::TthereIsConnection);
    EXPECT_EQ(checker->status, "Data");
    EXPECT_EQ(logs.count("Returned internet status: "), 1u);  // the re-check does not write it
}

TEST_F(ProbeTest, RecheckBeforeAnyAttemptDoesNothing) {
    // Both flags are false after SetUp. Without a recorded attempt the re-check returns before it
    // asks the checker, so neither a status nor a log line appears.
    manager->CheckForInternet();
    EXPECT_FALSE(ARSceneManager::TthereIsConnection);
    EXPECT_TRUE(checker->status.empty());
    EXPECT_TRUE(logs.texts().empty());
}

TEST_F(ProbeTest, MissingCheckerIsCreatedWithAnErrorLine) {
    manager->internet = nullptr;
    // Clearing the reference alone would not do, as the checker in the scene could still be found;
    // on an inactive object the search passes it over.
    checker->sceneObject().setActive(false);
    manager->StartRoutine(manager->Init());
    EXPECT_TRUE(logs.contains("Couldn't find internet checker script"));
    ASSERT_TRUE(manager->internet);
    EXPECT_NE(manager->internet.get(), checker);
    EXPECT_TRUE(ARSceneManager::TthereIsConnection);
}

TEST_F(ProbeTest, StatusChangedCallbackLogsTheNewStatus) {
    // guard ties the callback to the manager's lifetime. The lambda holds a plain pointer, so
    // without the guard a status change after the manager's destruction would call into a dead
    // object.
    verifier->setStatusChangedCallback(manager->guard(std::function<void(VerifierStatus)>(
        [m = manager](VerifierStatus s) { m->netStatusChanged(s); })));
    ReachabilityVerifier::setForcedStatus(VerifierStatus::Error);
    world().runFrames(1);
    EXPECT_TRUE(logs.contains("Internet state changed: Error"));

    world().destroyImmediate(&manager->sceneObject());
    ReachabilityVerifier::setForcedStatus(VerifierStatus::Mismatch);
    world().runFrames(1);  // the coordinator is gone: its callback is not called
    EXPECT_FALSE(logs.contains("Internet state changed: Mismatch"));
}

}  // namespace
}  // namespace zk
