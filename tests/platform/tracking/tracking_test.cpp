// The tracking kind: Trackable status events and poses, the tracker service's callbacks,
// the positional device tracker's delay, and data sets read from real files.

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/tracking.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk {
namespace {

// Keeps each status change as a (previous, new) pair. With unregisterFrom set it also takes itself
// off that Trackable from inside the callback, so the Trackable's handler list changes while it is
// being walked; left null, it stays registered.
struct Recorded : Behaviour, TrackableEventHandler {
    std::vector<std::pair<TrackingStatus, TrackingStatus>> seen;
    Trackable* unregisterFrom = nullptr;
    void OnTrackableStateChanged(TrackingStatus p, TrackingStatus n) override {
        seen.emplace_back(p, n);
        if (unregisterFrom) unregisterFrom->UnregisterTrackableEventHandler(this);
    }
};

// Gives each test a world with one scene and a Tracking bound to it. Members are destroyed in
// reverse order, so tracking goes before the world it refers to, and the world before its
// registry; keep the declarations in this order.
class TrackingTest : public ::testing::Test {
protected:
    TrackingTest() {
        register_tracking(registry);
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>());
        world->createScene("Test");
        tracking = std::make_unique<Tracking>(*world, 3);
    }
    // Calling this twice with one name gives two separate Trackables, both reached by a report for
    // that name.
    Trackable& makeTrackable(const std::string& name) {
        auto& o = world->createObject(name);
        auto* t = o.addComponent<Trackable>();
        t->trackableName = name;
        return *t;
    }
    TypeRegistry registry;
    std::unique_ptr<World> world;
    std::unique_ptr<Tracking> tracking;
};

TEST_F(TrackingTest, StatusChangesReachHandlersWithPreviousAndNewAndPoseMovesTheObject) {
    Trackable& t = makeTrackable("Heart");
    auto* h = t.sceneObject().addComponent<Recorded>();
    t.RegisterTrackableEventHandler(h);
    t.RegisterTrackableEventHandler(h);  // twice is once

    // glm's quaternion constructor takes w first by default, so this is a quarter turn about the y
    // axis.
    TrackablePose pose{{0.1f, 0.2f, 0.3f}, glm::quat(0.7071068f, 0.0f, 0.7071068f, 0.0f)};
    EXPECT_EQ(tracking->reportTrackable("Heart", TrackingStatus::DETECTED, TrackingStatusDetail::NONE, pose), 1u);
    // This report and the later ones carry no pose, yet the position checked at the end is still
    // the one given with DETECTED: a report without a pose leaves the object where it is.
    tracking->reportTrackable("Heart", TrackingStatus::TRACKED, TrackingStatusDetail::NONE);
    tracking->reportTrackable("Heart", TrackingStatus::TRACKED, TrackingStatusDetail::NONE);  // no change, no event
    tracking->reportTrackable("Heart", TrackingStatus::LIMITED, TrackingStatusDetail::EXCESSIVE_MOTION);
    EXPECT_EQ(tracking->reportTrackable("Lungs", TrackingStatus::TRACKED, TrackingStatusDetail::NONE), 0u);

    using S = TrackingStatus;
    // Four reports for Heart give three events, since the repeated TRACKED is no change. The first
    // pair starts from NO_POSE, the status of a Trackable before its first report.
    std::vector<std::pair<S, S>> want{{S::NO_POSE, S::DETECTED}, {S::DETECTED, S::TRACKED}, {S::TRACKED, S::LIMITED}};
    EXPECT_EQ(h->seen, want);
    EXPECT_EQ(t.CurrentStatus(), S::LIMITED);
    EXPECT_STREQ(trackingStatusDetailName(t.CurrentStatusDetail()), "EXCESSIVE_MOTION");
    glm::vec3 p = t.transform().position();
    EXPECT_NEAR(p.x, 0.1f, 1e-5);
    EXPECT_NEAR(p.z, 0.3f, 1e-5);
    // A quaternion and its negative describe the same rotation, so the dot product may come out as
    // 1 or -1; the absolute value accepts both.
    EXPECT_NEAR(std::abs(glm::dot(t.transform().rotation(), pose.rotation)), 1.0f, 1e-5);
}

// The Trackables are found once and kept until the world's components change: one added,
// one destroyed, or one that a handler destroys while a report runs is seen by the next report.
TEST_F(TrackingTest, ReportsReachTheTrackablesThatAreThereNow) {
    Trackable& first = makeTrackable("Heart");
    EXPECT_EQ(tracking->reportTrackable("Heart", TrackingStatus::TRACKED, TrackingStatusDetail::NONE), 1u);
    Trackable& second = makeTrackable("Heart");
    // The second Heart was added after the first report had already looked the Trackables up, so a
    // result of 1 here would mean that an outdated list was used.
    EXPECT_EQ(tracking->reportTrackable("Heart", TrackingStatus::TRACKED, TrackingStatusDetail::NONE), 2u);
    EXPECT_EQ(second.CurrentStatus(), TrackingStatus::TRACKED);
    world->destroyImmediate(&first.sceneObject());
    EXPECT_EQ(tracking->reportTrackable("Heart", TrackingStatus::LIMITED, TrackingStatusDetail::NONE), 1u);

    // A handler of the one left destroys a Trackable that the same list still names.
    Trackable& lungs = makeTrackable("Lungs");
    struct Destroyer : Behaviour, TrackableEventHandler {
        World* world = nullptr;
        SceneObject* victim = nullptr;
        void OnTrackableStateChanged(TrackingStatus, TrackingStatus) override {
            // exchange clears victim before the object is destroyed, so a later status change
            // cannot destroy it a second time.
            if (victim) world->destroyImmediate(std::exchange(victim, nullptr));
        }
    };
    auto* d = second.sceneObject().addComponent<Destroyer>();
    d->world = world.get();
    d->victim = &lungs.sceneObject();
    second.RegisterTrackableEventHandler(d);
    // Taken while both Heart and Lungs exist, and used for both reports below, so its Lungs entry
    // outlives the object it names.
    const Tracking::TrackableList list = tracking->findTrackables();
    // Heart was last LIMITED, so NO_POSE is a change and runs the Destroyer. Repeating LIMITED
    // would raise no event, and Lungs would survive.
    EXPECT_EQ(tracking->reportTrackable(list, "Heart", TrackingStatus::NO_POSE, TrackingStatusDetail::NONE), 1u);
    // The stale entry has to be recognised and passed over: nothing is reached, and the count is
    // 0.
    EXPECT_EQ(tracking->reportTrackable(list, "Lungs", TrackingStatus::TRACKED, TrackingStatusDetail::NONE), 0u);
    EXPECT_EQ(tracking->findTrackables().size(), 1u);
}

TEST_F(TrackingTest, DestroyedOrSelfUnregisteringHandlersAreNotCalledAgain) {
    Trackable& t = makeTrackable("Heart");
    // Both handlers sit on objects of their own, so one can be destroyed while the Trackable lives
    // on. The gone pointer must not be used after that.
    auto* gone = world->createObject("gone").addComponent<Recorded>();
    auto* leaver = world->createObject("leaver").addComponent<Recorded>();
    leaver->unregisterFrom = &t;
    t.RegisterTrackableEventHandler(gone);
    t.RegisterTrackableEventHandler(leaver);
    world->destroyImmediate(&gone->sceneObject());
    t.reportStatus(TrackingStatus::TRACKED, TrackingStatusDetail::NONE);
    t.reportStatus(TrackingStatus::NO_POSE, TrackingStatusDetail::NONE);
    // The leaver sees TRACKED and unregisters during that call, so the change to NO_POSE no longer
    // reaches it.
    EXPECT_EQ(leaver->seen.size(), 1u);
    // The one still counted is the destroyed handler's entry: destroying a handler does not lower
    // the count, while unregistering does.
    EXPECT_EQ(t.handlerCount(), 1u);  // the destroyed one is skipped, not called
}

TEST_F(TrackingTest, InitRaisesInitialisedOnceOnTheNextFrameAndOwnedCallbacksDieWithTheirOwner) {
    int initialised = 0, ownedCalls = 0;
    tracking->RegisterInitializedCallback([&] { ++initialised; });
    auto& owner = world->createObject("owner");
    tracking->RegisterInitializedCallback([&] { ++ownedCalls; }, &owner);
    tracking->Init();
    // Two calls before the next frame lead to a single event, although initRequests() counts both.
    tracking->Init();
    EXPECT_TRUE(tracking->IsInitialized());
    EXPECT_EQ(initialised, 0);  // not inside Init
    // The owner goes after Init but before the frame that raises the event, so ownership has to be
    // respected when the callbacks run, not just when Init is called.
    world->destroyImmediate(&owner);
    world->step();
    // A second frame shows that the event is not raised again.
    world->step();
    EXPECT_EQ(initialised, 1);
    EXPECT_EQ(ownedCalls, 0);
    EXPECT_EQ(tracking->initRequests(), 2u);
}

TEST_F(TrackingTest, CallbacksUnregisterByIdAndPauseCarriesItsFlag) {
    std::vector<bool> pauses;
    int started = 0;
    auto p = tracking->RegisterOnPauseCallback([&](bool b) { pauses.push_back(b); });
    auto s = tracking->RegisterTrackerStartedCallback([&] { ++started; });
    // No frame is stepped in this test, so the raise calls have to run their callbacks at once,
    // unlike the initialised event, which waits for the next frame.
    tracking->raisePaused(true);
    tracking->raisePaused(false);
    tracking->raiseTrackerStarted();
    EXPECT_TRUE(tracking->UnregisterCallback(s));
    // An id is good for one removal; using it again returns false and changes nothing.
    EXPECT_FALSE(tracking->UnregisterCallback(s));
    tracking->raiseTrackerStarted();
    EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(tracking->UnregisterCallback(p));
    EXPECT_EQ(tracking->callbackCount(), 0u);
}

TEST_F(TrackingTest, PositionalDeviceTrackerAppearsAFewFramesAfterItsInitialisation) {
    // A frame passes before the request, to show that the tracker does not appear without being
    // asked for.
    world->step();
    EXPECT_EQ(tracking->GetPositionalDeviceTracker(), nullptr);
    tracking->InitPositionalDeviceTracker();
    int frames = 0;
    // The limit of 10 ends the loop if the tracker never appears; the frame count below then fails
    // instead of the test hanging.
    while (!tracking->GetPositionalDeviceTracker() && frames < 10) {
        world->step();
        ++frames;
    }
    // The count is the 3 the fixture gave to Tracking: still null after two frames, there after
    // the third.
    EXPECT_EQ(frames, 3);
    ASSERT_NE(tracking->GetPositionalDeviceTracker(), nullptr);
    EXPECT_TRUE(tracking->GetPositionalDeviceTracker()->Start());
    EXPECT_TRUE(tracking->GetPositionalDeviceTracker()->IsActive());
}

TEST_F(TrackingTest, HintsByNumberAndFocusModes) {
    EXPECT_TRUE(tracking->SetHint(HINT_MAX_SIMULTANEOUS_IMAGE_TARGETS, 4));
    EXPECT_TRUE(tracking->SetHint(HINT_MAX_SIMULTANEOUS_OBJECT_TARGETS, 0));
    EXPECT_FALSE(tracking->SetHint(7, 1));
    // Hints are read back by number: 0 is the image-target hint and 1 the object-target one. A
    // stored 0 differs from an unknown hint, which gives nullopt.
    EXPECT_EQ(tracking->hint(0), 4);
    EXPECT_EQ(tracking->hint(1), 0);
    EXPECT_EQ(tracking->hint(7), std::nullopt);
    EXPECT_TRUE(tracking->SetFocusMode(FocusMode::FOCUS_MODE_MACRO));
    EXPECT_EQ(tracking->focusMode(), FocusMode::FOCUS_MODE_MACRO);
}

// A 1x1 PNG header is all the data-set loader reads of an image.
std::string tinyPng(uint32_t w, uint32_t h) {
    std::string s = "\x89PNG\r\n\x1a\n";
    // The length is passed because the literal starts with zero bytes and would otherwise end at
    // the first one. The eight bytes are the chunk length, 13, and the chunk's name.
    s += std::string("\0\0\0\x0dIHDR", 8);
    // PNG stores sizes with the high byte first, so a width of 64 becomes 00 00 00 40. Two sizes
    // of four bytes and the five bytes after them make up the 13.
    for (uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
    s += std::string("\x08\x06\0\0\0", 5);
    // Zeros fill the checksum's place, so this serves for reading the size and not for decoding a
    // picture.
    s += std::string(4, '\0');
    return s;
}

TEST(DataSetTest, LoadsTargetsWithImageSizesAndRefusesBadFilesWithoutChangingTheSet) {
    test::TempDir dir;
    test::writeFile(dir / "heart.png", tinyPng(64, 48));
    // At 40 bytes this is longer than the 33 that tinyPng writes, so it is refused for its content
    // and not for being too short.
    test::writeFile(dir / "notpng.png", "hello, not an image at all, just text...");
    test::writeFile(dir / "panels.json",
                    R"({"name":"panels","targets":[{"name":"Heart","image":"heart.png","size":[0.2,0.15]}]})");
    DataSet ds;
    ASSERT_TRUE(ds.LoadFrom(dir.path(), "panels"));
    ASSERT_EQ(ds.targets().size(), 1u);
    // The pixel size comes from the PNG header, while the target's width, 0.2, comes from the
    // JSON.
    EXPECT_EQ(ds.targets()[0].imageWidth, 64);
    EXPECT_FLOAT_EQ(ds.targets()[0].width, 0.2f);

    struct Case {
        const char* why;
        std::string name;
        std::string json;  // written as bad.json unless empty
        std::string logged;
    };
    // The first two rows write no file: one name is refused for its form, the other has nothing to
    // read. The others each overwrite bad.json, and their images exist in the directory, so it is
    // the fault named in the row that gets them refused.
    std::vector<Case> cases{
        {"traversal", "../panels", "", "not a plain file name"},
        {"missing", "absent", "", "cannot read"},
        {"not json", "bad", "{oops", "is not a JSON object"},
        {"image outside", "bad", R"({"targets":[{"name":"A","image":"../heart.png","size":[1,1]}]})", "\"image\" must be"},
        {"not a png", "bad", R"({"targets":[{"name":"A","image":"notpng.png","size":[1,1]}]})", "is not a PNG image"},
        {"zero size", "bad", R"({"targets":[{"name":"A","image":"heart.png","size":[0,1]}]})", "both positive"},
        {"twice", "bad",
         R"({"targets":[{"name":"A","image":"heart.png","size":[1,1]},{"name":"A","image":"heart.png","size":[1,1]}]})",
         "used twice"},
        {"empty", "bad", R"({"targets":[]})", "lists no targets"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (!c.json.empty()) test::writeFile(dir / "bad.json", c.json);
        // A new capture for each row keeps an earlier row's message from satisfying this one.
        test::LogCapture log;
        EXPECT_FALSE(ds.LoadFrom(dir.path(), c.name));
        EXPECT_TRUE(log.contains(c.logged)) << (log.texts().empty() ? "" : log.texts().back());
        // ds still holds the set loaded above, so a failed load must not clear or partly replace
        // it.
        EXPECT_EQ(ds.name(), "panels");
        EXPECT_EQ(ds.targets().size(), 1u);
    }
}

TEST(ObjectTrackerTest, ActivationRulesAndActiveTargets) {
    test::TempDir dir;
    test::writeFile(dir / "heart.png", tinyPng(8, 8));
    test::writeFile(dir / "panels.json", R"({"targets":[{"name":"Heart","image":"heart.png","size":[0.2,0.2]}]})");
    ObjectTracker tracker;
    auto ds = tracker.CreateDataSet();
    EXPECT_FALSE(tracker.ActivateDataSet(ds));  // not loaded
    ASSERT_TRUE(ds->LoadFrom(dir.path(), "panels"));
    ASSERT_TRUE(tracker.Start());
    EXPECT_FALSE(tracker.ActivateDataSet(ds));  // running
    // Data sets are activated while the tracker is stopped; the same call that failed while it ran
    // succeeds after this.
    tracker.Stop();
    EXPECT_TRUE(tracker.ActivateDataSet(ds));
    EXPECT_FALSE(tracker.ActivateDataSet(ds));  // already active
    // The copy is loaded and the tracker is stopped, so only its origin counts against it: it did
    // not come from this tracker's CreateDataSet().
    EXPECT_FALSE(tracker.ActivateDataSet(std::make_shared<DataSet>(*ds)));  // another tracker's
    EXPECT_NE(tracker.findActiveTarget("Heart"), nullptr);
    EXPECT_TRUE(tracker.Start());
    EXPECT_TRUE(tracker.IsActive());
}

TEST(DataSetTest, ShippedTestDataSetLoads) {
    DataSet ds;
    ASSERT_TRUE(ds.LoadFrom(test::sourceDir() / "data" / "datasets", "zv_test_panels"));
    // A lower bound, so targets can be added to the shipped set without changing this test.
    EXPECT_GE(ds.targets().size(), 2u);
}

}  // namespace
}  // namespace zk
