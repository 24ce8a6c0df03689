// The interactive host: SDL events (pushed through SDL's real queue under the offscreen video
// driver) become pointer, key and tracking input, and the host loop runs a window headless.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <optional>

#include "cli/application.h"
#include "cli/host_event_mapper.h"
#include "cli/interactive_host.h"
#include "cli/window_orientation.h"
#include "panels/garment_panels.h"
#include "platform/gallery.h"
#include "platform/gallery/gallery_picker.h"
#include "platform/graphics.h"
#include "platform/device.h"
#include "platform/input.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/tracking.h"
#include "platform/video.h"
#include "platform/video/full_screen_movie.h"
#include "platform/video/media_encoder.h"
#include "platform/world.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// SDL's GL driver libraries keep allocations that are unloaded before the leak check.
struct LeakCheckPause {
    // LeakSanitizer ignores what this thread allocates between the two calls. The object must
    // therefore be created before SDL loads its driver and stay alive until the host or fixture
    // has finished with it.
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
};
#else
// The written-out constructor keeps a local of this empty type from being reported as an unused
// variable.
struct LeakCheckPause {
    LeakCheckPause() {}
};
#endif

namespace zk {
namespace {

// Has to run before SDL's video subsystem starts, because the driver is chosen then. The last
// argument of 0 keeps a driver already set in the environment, and on a machine with a display the
// tests use that display.
void useHeadlessVideo() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
}

// Zeroing the event first leaves the fields not set here at defined values. The repeat flag is
// what tells a held key's auto-repeat from a new press.
SDL_Event keyEvent(Uint32 type, SDL_Keycode key, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    e.key.repeat = repeat ? 1 : 0;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// Coordinates are in window units from the top left, as SDL reports them, and not in drawable
// pixels.
SDL_Event mouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event mouseMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
}

// SDL gives touch positions as fractions of the window from 0 to 1, with y growing downwards,
// unlike the mouse events above.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

SDL_Event windowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

// A World with the scripted tracker, two Trackables and a running target tracker with the
// demo and galaxy data sets of data/datasets active; events go through SDL's own queue.
class HostEventMapperTest : public ::testing::Test {
protected:
    // Declared first, so it is built before the other members and destroyed after them; leak
    // tracking stays paused through the whole life of the SDL driver and the world.
    LeakCheckPause sdlDriverAllocations;
    void SetUp() override {
        useHeadlessVideo();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        register_tracking(registry);
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>());
        world->createScene("Test");
        // Input is latched at the start of a frame. Events handled before step() become that
        // frame's pressed, released and delta values, and the next step clears them.
        world->addFrameStartListener([] { Input::instance().beginFrame(); });
        tracking = std::make_unique<Tracking>(*world);
        // The third panel belongs to neither data set activated below, which gives a later test a
        // Trackable that exists but cannot be found.
        for (const char* name : {"DemoPanel", "SolarSystemPanel", "AnatomyHeartPanel"}) {
            auto* t = world->createObject(name).addComponent<Trackable>();
            t->trackableName = name;
        }
        auto& objects = tracking->GetObjectTracker();
        for (const char* set : {"zv_demo_panels", "zv_galaxy_panels"}) {
            auto ds = objects.CreateDataSet();
            ASSERT_TRUE(ds->LoadFrom(zk::test::sourceDir() / "data" / "datasets", set));
            ASSERT_TRUE(objects.ActivateDataSet(ds));
        }
        ASSERT_TRUE(objects.Start());
        Input::instance().reset();
        // Window size in units, then drawable size in pixels: the scale is 2 in both directions,
        // and the position checks below rely on it.
        mapper.setWindowMetrics({640, 360, 1280, 720});
    }
    void TearDown() override {
        // SDL's queue and the Input singleton outlive the fixture, so leftover events or held keys
        // would reach the next test. The quit call balances the SDL_InitSubSystem in SetUp.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        Input::instance().reset();
    }
    // Pushes the events, drains SDL's queue into the mapper and steps one frame; false when
    // one of them asked to quit.
    bool deliver(std::vector<SDL_Event> events) {
        // SDL_PushEvent copies the event and returns 1 when it was queued; 0 would mean that an
        // event filter dropped it.
        for (auto& e : events) EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        bool open = true;
        SDL_Event e;
        // The loop goes on after a quit request so that no event is left for the next delivery.
        // All events of one call are handled before the single step, so they share one frame.
        while (SDL_PollEvent(&e))
            if (!mapper.handle(e, Input::instance(), tracking.get(), world.get())) open = false;
        world->step();
        return open;
    }
    // Reads the state from the Trackable in the world and not from the mapper, so a match shows
    // that the key press went all the way through the tracker. ADD_FAILURE is used because gtest's
    // ASSERT macros cannot return from a function that has a value.
    TrackingStatus status(const char* name) {
        for (auto* t : world->findObjectsOfType<Trackable>(true))
            if (t->trackableName == name) return t->CurrentStatus();
        ADD_FAILURE() << "no Trackable " << name;
        return TrackingStatus::NO_POSE;
    }
    // Gives the panel's position in the garment's list. The mapper is built from the same list in
    // the same order, so this index also selects the panel's key, its pose and its found state.
    // Looking it up keeps the tests valid when panels are reordered.
    std::size_t panelKey(const std::string& target) {
        auto& panels = panels::garmentPanels();
        for (std::size_t i = 0; i < panels.size(); ++i)
            if (panels[i].target == target) return i;
        ADD_FAILURE() << "no garment panel " << target;
        return 0;
    }

    TypeRegistry registry;
    std::unique_ptr<World> world;
    std::unique_ptr<Tracking> tracking;
    // Built with the fixture object, before SetUp runs; the order of the names fixes which key
    // belongs to which panel.
    HostEventMapper mapper{[] {
        std::vector<std::string> names;
        for (auto& p : panels::garmentPanels()) names.push_back(p.target);
        return names;
    }()};
};

TEST_F(HostEventMapperTest, TheMouseIsTheFingerInScreenPixelsFromTheBottomLeft) {
    // A window of 640x360 units drawn at 1280x720 pixels (a high-density screen).
    ASSERT_TRUE(deliver({mouseMotion(100, 50)}));
    EXPECT_FALSE(Input::instance().pointerHeld());
    // A window unit covers 2x2 pixels and the pointer sits at its centre: x is (100 + 0.5) * 2 =
    // 201, y is (50 + 0.5) * 2 = 101 from the top, then flipped against the height of 720.
    EXPECT_EQ(Input::instance().pointerPosition(), glm::vec2(201.0f, 720.0f - 101.0f));

    ASSERT_TRUE(deliver({mouseButton(SDL_MOUSEBUTTONDOWN, 0, 0)}));
    EXPECT_TRUE(Input::instance().pointerPressedThisFrame());
    EXPECT_TRUE(Input::instance().pointerHeld());
    EXPECT_EQ(Input::instance().pointerPosition(), glm::vec2(1.0f, 719.0f));

    ASSERT_TRUE(deliver({mouseMotion(10, 0)}));  // a drag of 20 pixels: 2 axis units
    EXPECT_FALSE(Input::instance().pointerPressedThisFrame());
    EXPECT_FLOAT_EQ(Input::instance().axis("Mouse X"), 20.0f / Input::instance().axisPixels);
    EXPECT_TRUE(Input::instance().pointerHeld());

    ASSERT_TRUE(deliver({mouseButton(SDL_MOUSEBUTTONUP, 639, 359)}));
    EXPECT_TRUE(Input::instance().pointerReleasedThisFrame());
    EXPECT_FALSE(Input::instance().pointerHeld());
    // The last unit in each direction stays inside the screen: 639.5 * 2 = 1279, and 720 - 359.5 *
    // 2 = 1.
    EXPECT_EQ(Input::instance().pointerPosition(), glm::vec2(1279.0f, 1.0f));

    // Other buttons are not the finger.
    ASSERT_TRUE(deliver({mouseButton(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_RIGHT)}));
    EXPECT_FALSE(Input::instance().pointerHeld());
}

TEST_F(HostEventMapperTest, TheWheelTurnsInNotchesAndASecondFingerIsTheSecondPointer) {
    // Two wheel events in one frame add up, 2 + 1 = 3, and the empty delivery after them shows
    // that the sum does not carry over.
    ASSERT_TRUE(deliver({wheel(2), wheel(1)}));
    EXPECT_FLOAT_EQ(Input::instance().scrollDelta(), 3.0f);
    ASSERT_TRUE(deliver({}));
    EXPECT_FLOAT_EQ(Input::instance().scrollDelta(), 0.0f);

    // The first finger is SDL's mouse; the second drives pointer 1, in screen pixels.
    ASSERT_TRUE(deliver({finger(SDL_FINGERDOWN, 7, 0.25f, 0.5f), finger(SDL_FINGERDOWN, 9, 0.75f, 0.25f)}));
    // SDL makes mouse events from real touches, but events pushed by hand skip that step. Pointer
    // 0 therefore stays up here, which shows that the mapper itself does not drive it from the
    // first finger.
    EXPECT_FALSE(Input::instance().pointerHeld(0));
    EXPECT_TRUE(Input::instance().pointerPressedThisFrame(1));
    // x is 0.75 * 1280 = 960; y is flipped to count from the bottom, (1 - 0.25) * 720 = 540.
    EXPECT_EQ(Input::instance().pointerPosition(1), glm::vec2(960.0f, 540.0f));
    ASSERT_TRUE(deliver({finger(SDL_FINGERMOTION, 9, 1.0f, 0.5f)}));
    // The finger moves from (960, 540) to (1280, 360), and moving down the window gives a negative
    // y.
    EXPECT_EQ(Input::instance().pointerDelta(1), glm::vec2(320.0f, -180.0f));
    ASSERT_TRUE(deliver({finger(SDL_FINGERUP, 9, 1.0f, 0.5f)}));
    EXPECT_TRUE(Input::instance().pointerReleasedThisFrame(1));
    // Finger 7 is still down but holds no pointer, so the count falls to zero when finger 9 lifts.
    EXPECT_EQ(Input::instance().heldPointerCount(), 0);
    // With the first finger still down, the next finger takes pointer 1 again.
    ASSERT_TRUE(deliver({finger(SDL_FINGERDOWN, 11, 0.5f, 0.5f)}));
    EXPECT_TRUE(Input::instance().pointerHeld(1));
    ASSERT_TRUE(deliver({finger(SDL_FINGERUP, 11, 0.5f, 0.5f), finger(SDL_FINGERUP, 7, 0.25f, 0.5f)}));
    EXPECT_FALSE(Input::instance().pointerHeld(1));
}

TEST_F(HostEventMapperTest, EscapeBackspaceAndAndroidBackAreTheBackKey) {
    // Each key is released before the next is tried; a key left down would keep Back held and hide
    // a missing mapping.
    for (SDL_Keycode key : {SDLK_ESCAPE, SDLK_BACKSPACE, SDLK_AC_BACK}) {
        SCOPED_TRACE(SDL_GetKeyName(key));
        ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, key)}));
        EXPECT_TRUE(Input::instance().keyDown(Key::Back));
        ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, key, true)}));  // auto-repeat: still held, not down again
        EXPECT_FALSE(Input::instance().keyDown(Key::Back));
        EXPECT_TRUE(Input::instance().keyHeld(Key::Back));
        ASSERT_TRUE(deliver({keyEvent(SDL_KEYUP, key)}));
        EXPECT_FALSE(Input::instance().keyHeld(Key::Back));
    }
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, SDLK_SPACE)}));
    EXPECT_TRUE(Input::instance().keyDown(Key::Space));
    EXPECT_FALSE(Input::instance().keyDown(Key::Back));
}

// The key that toggles panel index, as SDL reports it (printable keys are their characters).
SDL_Keycode panelKeyCode(std::size_t index) { return static_cast<SDL_Keycode>(HostEventMapper::kPanelKeys[index]); }

TEST_F(HostEventMapperTest, NumberKeysMakeAPanelFoundAndLostThroughTheTracker) {
    const std::size_t solar = panelKey("SolarSystemPanel");
    // The digit arithmetic below needs this bound: Digit1 plus the index, and likewise keypad 1
    // plus the index, name a digit from 1 to 9 only for indexes 0 to 8.
    ASSERT_LT(solar, 9u) << "a digit key";
    const SDL_Keycode solarKey = panelKeyCode(solar);
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, solarKey)}));
    EXPECT_EQ(status("SolarSystemPanel"), TrackingStatus::TRACKED);
    EXPECT_TRUE(mapper.panelFound(solar));
    EXPECT_TRUE(Input::instance().keyDown(static_cast<Key>(static_cast<int>(Key::Digit1) + static_cast<int>(solar))));
    // Indexes start at 0 but the status line shows the key to press, so index 4 would read as 5.
    EXPECT_NE(mapper.statusLine().find("in view: " + std::to_string(solar + 1)), std::string::npos) << mapper.statusLine();

    // A held key's auto-repeat does not toggle it back.
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, solarKey, true), keyEvent(SDL_KEYUP, solarKey)}));
    EXPECT_EQ(status("SolarSystemPanel"), TrackingStatus::TRACKED);

    // The keypad's digits work the same; the second press loses the panel.
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, SDLK_KP_1 + static_cast<SDL_Keycode>(solar))}));
    EXPECT_EQ(status("SolarSystemPanel"), TrackingStatus::NO_POSE);
    EXPECT_FALSE(mapper.panelFound(solar));
    EXPECT_EQ(mapper.statusLine().find("in view"), std::string::npos);
    // Taking the messages only now shows the whole history: one found and one lost, with nothing
    // added by the auto-repeat in between.
    EXPECT_EQ(mapper.takeMessages(), (std::vector<std::string>{"panel " + std::to_string(solar + 1) + " (SolarSystemPanel) found",
                                                               "panel " + std::to_string(solar + 1) + " (SolarSystemPanel) lost"}));
    EXPECT_EQ(status("DemoPanel"), TrackingStatus::NO_POSE) << "other panels are untouched";
}

TEST_F(HostEventMapperTest, ThePanelKeysKeepToTheSimultaneousTargetHint) {
    // With a limit of one, the second panel's key is refused and the first panel keeps its
    // tracking; the newcomer does not push it out.
    tracking->SetHint(HINT_MAX_SIMULTANEOUS_IMAGE_TARGETS, 1);
    const std::size_t solar = panelKey("SolarSystemPanel"), demo = panelKey("DemoPanel");
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, panelKeyCode(solar))}));
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, panelKeyCode(demo))}));
    EXPECT_EQ(status("SolarSystemPanel"), TrackingStatus::TRACKED);
    EXPECT_EQ(status("DemoPanel"), TrackingStatus::NO_POSE);
    EXPECT_FALSE(mapper.panelFound(demo));
    const auto messages = mapper.takeMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "panel " + HostEventMapper::panelKeyName(demo) +
                               " (DemoPanel): this scene tracks at most 1 panel at a time; take one away first");
    // Once the first is taken away the other may come.
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, panelKeyCode(solar))}));
    // The demo key goes down a second time with no release between. A press counts unless it is
    // marked as a repeat, so this one finds the panel now that the limit has room.
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, panelKeyCode(demo))}));
    EXPECT_EQ(status("DemoPanel"), TrackingStatus::TRACKED);
}

TEST_F(HostEventMapperTest, PanelsPastTheNinthHaveTheKeysAfterTheDigits) {
    const std::size_t demo = panelKey("DemoPanel");
    // Index 9 is the tenth panel, the first without a digit of its own. If the garment shrank,
    // this assertion would say so instead of letting the test pass on a digit key.
    ASSERT_GE(demo, 9u) << "the garment has more panels than digit keys";
    const std::string name = HostEventMapper::panelKeyName(demo);
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, panelKeyCode(demo))}));
    EXPECT_EQ(status("DemoPanel"), TrackingStatus::TRACKED);
    EXPECT_NE(mapper.statusLine().find("in view: " + name), std::string::npos) << mapper.statusLine();
    EXPECT_EQ(mapper.takeMessages(), (std::vector<std::string>{"panel " + name + " (DemoPanel) found"}));
}

TEST_F(HostEventMapperTest, AFoundPanelTakesThePoseOfThePolicyAndDropsItWhenLost) {
    const std::size_t solar = panelKey("SolarSystemPanel");
    std::vector<bool> seenInView;
    // The policy is asked with the panel's index and the in-view flags of the whole list. Making x
    // depend on the index, for example 0.3 for index 3, shows that the right index was passed.
    mapper.setPosePolicy([&](std::size_t index, const std::vector<bool>& inView) {
        seenInView = inView;
        TrackablePose pose;
        pose.position = {0.1f * static_cast<float>(index), -0.05f, 0.5f};
        return pose;
    });
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, panelKeyCode(solar))}));
    const glm::vec3 at = world->find("SolarSystemPanel")->transform().position();
    EXPECT_NEAR(at.x, 0.1f * static_cast<float>(solar), 1e-5);
    EXPECT_NEAR(at.z, 0.5f, 1e-5);
    EXPECT_EQ(seenInView.size(), mapper.panelTargets().size());
    // The poses run parallel to the panel list, with an empty entry for a panel out of view. The
    // assertion guards the dereference on the next line.
    ASSERT_TRUE(mapper.panelPoses().at(solar));
    EXPECT_EQ(mapper.panelPoses()[solar]->position, at);
    // Release and press in one delivery toggle the panel off, and its pose goes in the same frame.
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYUP, panelKeyCode(solar)), keyEvent(SDL_KEYDOWN, panelKeyCode(solar))}));
    EXPECT_FALSE(mapper.panelPoses()[solar]) << "a lost panel has no pose to draw";
}

TEST_F(HostEventMapperTest, APanelIsFoundOnlyWhileTheTrackerRunsWithItsDataSet) {
    const std::size_t heart = panelKey("AnatomyHeartPanel"), solar = panelKey("SolarSystemPanel");
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, panelKeyCode(heart))}));
    EXPECT_EQ(status("AnatomyHeartPanel"), TrackingStatus::NO_POSE) << "its data set is not active";
    EXPECT_FALSE(mapper.panelFound(heart));
    // The solar panel's data set remains active, so the refusal that follows can come only from
    // the stopped tracker.
    tracking->GetObjectTracker().Stop();
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, panelKeyCode(solar))}));
    EXPECT_EQ(status("SolarSystemPanel"), TrackingStatus::NO_POSE) << "the tracker is stopped";
    // Panels use the indexes from 0 up to size - 1, so the list's size is the first key without a
    // panel. The assertion below it makes sure that such a key exists before it is looked up.
    const std::size_t unused = mapper.panelTargets().size();
    ASSERT_LT(unused, std::string(HostEventMapper::kPanelKeys).size());
    ASSERT_TRUE(deliver({keyEvent(SDL_KEYDOWN, panelKeyCode(unused))}));  // a panel key with no panel: nothing happens
    const auto messages = mapper.takeMessages();
    // Three keys were pressed but only two messages are expected, since the key without a panel is
    // silent.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("AnatomyHeartPanel): not in an active data set"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("SolarSystemPanel): the tracker is not running"), std::string::npos) << messages[1];
}

TEST_F(HostEventMapperTest, ClosingTheWindowQuitsAndMinimisingPausesOnce) {
    struct PauseProbe : Behaviour {
        std::vector<bool> seen;
        void onApplicationPause(bool paused) override { seen.push_back(paused); }
    };
    auto* probe = world->createObject("Probe").addComponent<PauseProbe>();
    std::vector<bool> trackerPauses;
    tracking->RegisterOnPauseCallback([&](bool p) { trackerPauses.push_back(p); });
    ASSERT_TRUE(deliver({windowEvent(SDL_WINDOWEVENT_RESTORED)}));  // from maximised: no pause to end
    // Minimising twice must report one pause. Together with the early restore, which must report
    // nothing, this is why both lists below hold exactly one true and one false.
    ASSERT_TRUE(deliver({windowEvent(SDL_WINDOWEVENT_MINIMIZED), windowEvent(SDL_WINDOWEVENT_MINIMIZED)}));
    EXPECT_TRUE(mapper.paused());
    ASSERT_TRUE(deliver({windowEvent(SDL_WINDOWEVENT_RESTORED)}));
    EXPECT_EQ(trackerPauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(probe->seen, (std::vector<bool>{true, false}));
    // Closing the window and SDL's own quit event are separate requests, and the mapper must
    // answer false to each.
    EXPECT_FALSE(deliver({windowEvent(SDL_WINDOWEVENT_CLOSE)}));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(deliver({quit}));
}

// The whole host loop in a headless window: the first build scene loads, the tracker starts
// and loads the scene's data sets from data/datasets, and number keys pushed into SDL's
// queue between frames find and lose a panel on the real-time clock.
TEST(InteractiveHost, RunsTheFirstSceneInAWindowAndNumberKeysFindItsPanels) {
    useHeadlessVideo();
    LeakCheckPause sdlDriverAllocations;
    settings().audioBackend = "virtual";
    zk::test::TempDir dir;
    // Finds the demo panel's index for its key. A missing panel gives index 0 without a failure
    // here; the expected statuses and messages below would then not match.
    const std::size_t demo = [] {
        auto& panels = panels::garmentPanels();
        for (std::size_t i = 0; i < panels.size(); ++i)
            if (panels[i].target == "DemoPanel") return i;
        return std::size_t{0};
    }();
    std::vector<std::string> activeSets;
    std::vector<TrackingStatus> demoStatus;
    bool realClock = false, cameraGranted = false, microphoneGranted = false;
    double seconds = 0.0;
    HostOptions options;
    options.frames = 30;
    options.dataDir = dir.path();
    options.scenesFolder = zk::test::sourceDir() / "tests" / "cli" / "host" / "host_scenes";
    // Runs after each frame inside the host loop, so an event pushed here is handled in a
    // following frame. The press after frame 5 shows as tracked after frame 6; the release and
    // second press pushed then have lost the panel by frame 8.
    options.afterFrame = [&](long frame, Application& app) {
        auto* demoTrackable = app.world().find("DemoPanel");
        if (frame == 5) {
            for (auto& set : Services::get<Tracking>()->GetObjectTracker().GetActiveDataSets()) activeSets.push_back(set->name());
            SDL_Event e = keyEvent(SDL_KEYDOWN, panelKeyCode(demo));
            SDL_PushEvent(&e);
        }
        if (frame == 6 || frame == 8) {
            demoStatus.push_back(demoTrackable->getComponent<Trackable>()->CurrentStatus());
            SDL_Event up = keyEvent(SDL_KEYUP, panelKeyCode(demo));
            SDL_Event down = keyEvent(SDL_KEYDOWN, panelKeyCode(demo));
            SDL_PushEvent(&up);
            // Only frame 6 presses again. Frame 8 just releases the key, so the panel stays lost
            // for the rest of the run.
            if (frame == 6) SDL_PushEvent(&down);
        }
        if (frame == 1) {
            auto& permissions = Services::get<Device>()->permissions();
            permissions.request("android.permission.CAMERA");
            permissions.request("android.permission.RECORD_AUDIO");
            // Read straight after the request, so the desktop's answer has to be given within the
            // call and not in a later frame.
            cameraGranted = permissions.granted("android.permission.CAMERA");
            microphoneGranted = permissions.granted("android.permission.RECORD_AUDIO");
        }
        // Overwritten each frame; the checks after the run see the values of the last frame.
        realClock = dynamic_cast<RealTimeClock*>(&app.world().clock()) != nullptr;
        seconds = app.world().time().time;
    };
    // The host prints its key list and panel messages to stdout. The capture has to be ended
    // before the checks, which read that text and also show it on failure.
    testing::internal::CaptureStdout();
    const int code = runHost(options);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(activeSets, (std::vector<std::string>{"zv_demo_panels", "zv_galaxy_panels"}));
    EXPECT_EQ(demoStatus, (std::vector<TrackingStatus>{TrackingStatus::TRACKED, TrackingStatus::NO_POSE}));
    EXPECT_TRUE(realClock);
    EXPECT_TRUE(cameraGranted) << "a desktop answers the phone's permission prompts yes";
    EXPECT_TRUE(microphoneGranted);
    // 30 frames of 1/120 s make 0.25 s, so the bound of 0.1 leaves a wide margin.
    EXPECT_GT(seconds, 0.1) << "30 frames of at least 1/120 s on the real-time clock";
    EXPECT_NE(out.find("DEMO (DemoPanel, data set zv_demo_panels)"), std::string::npos) << out;
    EXPECT_NE(out.find("(DemoPanel) found"), std::string::npos) << out;
    EXPECT_NE(out.find("(DemoPanel) lost"), std::string::npos) << out;
}

// On a desktop a pick from the gallery is the user's: the in-app list of the gallery's videos
// opens over the window, a click on one answers the pick, and the movie played full screen
// from it gives way to the view again on Escape.
TEST(InteractiveHost, APickFromTheGalleryIsAnsweredByTheUsersClickInTheList) {
    useHeadlessVideo();
    LeakCheckPause sdlDriverAllocations;
    settings().audioBackend = "virtual";
    zk::test::TempDir dir;
    {
        // The video is placed in the gallery folder under the data folder before the host starts,
        // so it is there when the list opens.
        std::filesystem::create_directories(dir / "gallery" / "Movies");
        std::string error;
        auto encoder = media::MediaEncoder::create(dir / "gallery" / "Movies" / "lesson.mp4", {.width = 64, .height = 48, .frameRate = 10}, &error);
        ASSERT_TRUE(encoder) << error;
        std::vector<std::uint8_t> rgb(64 * 48 * 3, 128);
        // 30 frames at 10 frames per second make a 3 s movie, long enough to be still playing when
        // Escape is sent. Each frame is 64 * 48 * 3 = 9216 bytes of RGB.
        for (int f = 0; f < 30; ++f) ASSERT_TRUE(encoder->write(rgb.data(), &error)) << error;
        ASSERT_TRUE(encoder->finish(&error)) << error;
    }
    // The outer optional says whether the pick was answered at all, the inner one whether the
    // answer holds a path; a cancelled pick would set the outer and leave the inner empty.
    std::optional<std::optional<std::string>> picked;
    bool listOpen = false, moviePlayed = false, movieCancelled = false;
    HostOptions options;
    options.frames = 40;
    options.dataDir = dir.path();
    options.scenesFolder = zk::test::sourceDir() / "tests" / "cli" / "host" / "host_scenes";
    options.afterFrame = [&](long frame, Application&) {
        auto* picker = Services::get<GalleryPicker>();
        auto* movie = Services::get<FullScreenMovie>();
        if (!picker || !movie) return;
        if (frame == 2) {
            gallery().setPermission(GalleryPermission::Granted);
            // The answer comes frames later, after this callback has returned. Writing to picked
            // is still valid then, because it belongs to the test body and outlives runHost.
            gallery().pickVideo([&](const std::optional<std::string>& path) {
                picked = path;
                if (path) PlayFullScreenMovie("file://" + *path);
            }, "Select a video", "video/*");
        }
        if (frame == 3) {
            listOpen = picker->isOpen() && picker->items().size() == 1;
            const auto r = picker->itemRect(0, Screen::width(), Screen::height());
            // The item's rectangle counts y from the bottom and SDL from the top, so the middle is
            // flipped: in a window 720 high, a middle of 520 becomes 200. The result is used
            // directly as window units, so this relies on one unit being one pixel.
            const int x = static_cast<int>((r.min.x + r.max.x) / 2), y = Screen::height() - static_cast<int>((r.min.y + r.max.y) / 2);
            SDL_Event down = mouseButton(SDL_MOUSEBUTTONDOWN, x, y), up = mouseButton(SDL_MOUSEBUTTONUP, x, y);
            SDL_PushEvent(&down);
            SDL_PushEvent(&up);
        }
        // Frame 10 leaves time for the click to be handled and the movie to start. Escape goes out
        // only after the playing state is noted, and frame 12 reads how it ended.
        if (frame == 10) {
            moviePlayed = movie->isPlaying();
            SDL_Event esc = keyEvent(SDL_KEYDOWN, SDLK_ESCAPE);
            SDL_PushEvent(&esc);
        }
        if (frame == 12) {
            movieCancelled = !movie->isPlaying() && movie->lastEnding() == FullScreenMovie::Ending::Cancelled;
            SDL_Event esc = keyEvent(SDL_KEYUP, SDLK_ESCAPE);
            SDL_PushEvent(&esc);
        }
    };
    testing::internal::CaptureStdout();
    const int code = runHost(options);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0) << out;
    EXPECT_TRUE(listOpen);
    // Stops the test if the pick was not answered, before the next line looks inside it.
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(*picked, (dir / "gallery" / "Movies" / "lesson.mp4").string());
    EXPECT_TRUE(moviePlayed);
    EXPECT_TRUE(movieCancelled);
}

// Without a desktop SDL falls back to its offscreen driver; the host must not then run a
// window nobody sees.
TEST(InteractiveHost, SdlsHeadlessFallbacksCountAsADisplayOnlyWhenAskedFor) {
    // The driver SDL ended up with, the driver list that was asked for, and whether the pair
    // counts as a display the user can see.
    struct Case {
        const char* current;
        const char* requested;
        bool window;
    };
    const std::vector<Case> cases = {
        {"x11", "", true},          {"wayland", "", true},       {"KMSDRM", "", true},
        {"offscreen", "", false},   {"dummy", "", false},        {"evdev", "", false},
        {"offscreen", "offscreen", true}, {"dummy", "x11,dummy", true}, {"offscreen", "x11", false},
        {"", "", false},
    };
    // The request may be a comma-separated list: "dummy" counts when "x11,dummy" was asked for,
    // while "offscreen" does not when only "x11" was. An empty driver name is no display.
    for (auto& c : cases) EXPECT_EQ(isWindowDriver(c.current, c.requested), c.window) << c.current << " / " << c.requested;
}

TEST(InteractiveHost, ABadSceneFolderIsAClearErrorNotACrash) {
    useHeadlessVideo();
    zk::test::TempDir dir;
    zk::test::writeFile(dir / "scenes" / "build.json", R"({"scenes": ["Broken"]})");
    // The file is valid JSON, but the object's name is a number where a string belongs, so the
    // failure comes from reading the scene and not from parsing the text.
    zk::test::writeFile(dir / "scenes" / "Broken.json", R"({"name": "Broken", "objects": [{"name": 3}]})");
    HostOptions options;
    options.frames = 3;
    options.dataDir = dir / "run";
    options.scenesFolder = dir / "scenes";
    testing::internal::CaptureStderr();
    // A scene that cannot be loaded exits with 1, whereas a log file that cannot be opened, tested
    // below, exits with 2. The message must name the scene.
    EXPECT_EQ(runHost(options), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("zarvik: "), std::string::npos) << err;
    EXPECT_NE(err.find("Broken"), std::string::npos) << err;
}

// --log FILE: the window run's log lines go to the file as JSON Lines as well; a file that
// cannot be written is refused before anything starts.
TEST(InteractiveHost, TheLogFileGetsTheRunsLinesAndAnUnwritableOneIsRefused) {
    useHeadlessVideo();
    LeakCheckPause sdlDriverAllocations;
    settings().audioBackend = "virtual";
    zk::test::TempDir dir;
    HostOptions options;
    options.frames = 3;
    options.dataDir = dir / "run";
    options.scenesFolder = zk::test::sourceDir() / "tests" / "cli" / "host" / "host_scenes";
    options.logFile = dir / "host.jsonl";
    testing::internal::CaptureStdout();
    EXPECT_EQ(runHost(options), 0);
    testing::internal::GetCapturedStdout();
    const std::string log = zk::test::readFile(dir / "host.jsonl");
    ASSERT_FALSE(log.empty());
    // JSON Lines puts one object on each line, so the text up to the first line break has to be a
    // whole object.
    const std::string first = log.substr(0, log.find('\n'));
    EXPECT_EQ(first.front(), '{') << first;
    EXPECT_NE(first.find("\"text\""), std::string::npos) << first;

    zk::test::writeFile(dir / "a_file", "x");
    // The parent of this path is an ordinary file, so opening it fails whatever rights the user
    // running the tests has; a read-only folder would not stop root.
    options.logFile = dir / "a_file" / "host.jsonl";
    testing::internal::CaptureStderr();
    EXPECT_EQ(runHost(options), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("host.jsonl"), std::string::npos) << err;
}

}  // namespace
// The table covers a size that already has the right shape, a plain turn, and a turn that must
// shrink. Turning 1280x720 gives 720x1280, which fits a height of 1400 but not 1050; scaled down
// to 1050 the width is 720 * 1050 / 1280 = 590.6, cut to 590. With no usable area given, the
// turned size is taken as it is. Square and empty sizes come back unchanged.
TEST(WindowOrientation, TheWindowTakesTheAspectOfTheOrientationShown) {
    using O = ScreenOrientation;
    struct Case {
        O shown;
        WindowSize current;
        std::optional<WindowSize> usable;
        WindowSize wanted;
    } cases[] = {
        {O::LandscapeLeft, {1280, 720}, std::nullopt, {1280, 720}},    // already landscape
        {O::LandscapeRight, {1280, 720}, WindowSize{1920, 1050}, {1280, 720}},
        {O::Portrait, {1280, 720}, WindowSize{1920, 1400}, {720, 1280}},      // turned, fits
        {O::PortraitUpsideDown, {1280, 720}, std::nullopt, {720, 1280}},
        {O::Portrait, {1280, 720}, WindowSize{1920, 1050}, {590, 1050}},      // turned, made to fit
        {O::LandscapeLeft, {720, 1280}, WindowSize{1920, 1050}, {1280, 720}}, // back to landscape
        {O::Portrait, {405, 720}, WindowSize{1920, 1050}, {405, 720}},        // already portrait
        {O::Portrait, {800, 800}, std::nullopt, {800, 800}},                  // square: either way
        {O::Portrait, {0, 0}, std::nullopt, {0, 0}},
    };
    for (const Case& c : cases) {
        const WindowSize got = windowSizeFor(c.shown, c.current, c.usable);
        EXPECT_EQ(got, c.wanted) << orientationName(c.shown) << " from " << c.current.width << "x" << c.current.height << ": "
                                 << got.width << "x" << got.height;
    }
}

// The menu's orientation calls turn the host's window: portrait makes it tall, turning with
// the device (a desktop display stands in landscape) makes it wide again.
TEST(InteractiveHost, TheWindowTurnsWithTheScreenOrientation) {
    useHeadlessVideo();
    LeakCheckPause sdlDriverAllocations;
    settings().audioBackend = "virtual";
    zk::test::TempDir dir;
    std::vector<std::pair<int, int>> sizes;
    HostOptions options;
    options.frames = 12;
    options.dataDir = dir.path();
    options.scenesFolder = zk::test::sourceDir() / "tests" / "cli" / "host" / "host_scenes";
    // Sizes are taken after frame 1 as a baseline, after frame 6 and after frame 12. The
    // orientation changes after frames 2 and 7, so the host has at least four frames to resize the
    // window before it is measured.
    options.afterFrame = [&](long frame, Application&) {
        DeviceScreen& screen = Services::get<Device>()->screen();
        if (frame == 2) screen.setOrientation(ScreenOrientation::Portrait);
        if (frame == 7) screen.setOrientation(ScreenOrientation::AutoRotation);
        if (frame == 1 || frame == 6 || frame == 12) {
            int w = 0, h = 0;
            // Without a current window the size stays 0x0, which fails the strict comparisons
            // below instead of passing unnoticed.
            if (SDL_Window* window = SDL_GL_GetCurrentWindow()) SDL_GetWindowSize(window, &w, &h);
            sizes.emplace_back(w, h);
        }
    };
    testing::internal::CaptureStdout();
    const int code = runHost(options);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0) << out;
    // Guards the three indexed reads that follow, in case the loop ended before frame 12.
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_GT(sizes[0].first, sizes[0].second) << "the window opens landscape";
    EXPECT_LT(sizes[1].first, sizes[1].second) << "portrait: " << sizes[1].first << "x" << sizes[1].second;
    EXPECT_GT(sizes[2].first, sizes[2].second) << "landscape again: " << sizes[2].first << "x" << sizes[2].second;
}

}  // namespace zk
