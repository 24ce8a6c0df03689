// The gesture components on a small model: a cube on a panel, with a strip of interface on the
// left of the screen (the fixture's UI hit test). Fingers are fed to Input as the host would.

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "lessons/model_gestures.h"
#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/registry.h"
#include "platform/scene_file.h"
#include "platform/tracking.h"
#include "platform/world.h"

namespace zk {
namespace {

// The model's height differs from its width and depth, so a scale that lost the proportions would
// show. The limits are multiples of this starting scale: 0.5 to 2 lets the height run from 0.1 to
// 0.4.
const char* kScene = R"({"objects": [
  {"name": "Camera", "tag": "MainCamera", "position": [0, 0, 2], "components": [{"type": "Camera"}]},
  {"name": "Panel", "components": [{"type": "Trackable", "fields": {"name": "P"}}], "children": [
    {"name": "Model", "scale": [0.1, 0.2, 0.1], "components": [
      {"type": "Renderer", "fields": {"mesh": "cube"}},
      {"type": "DragToTurn"},
      {"type": "PinchToScale", "fields": {"minScale": 0.5, "maxScale": 2}}]}]}
]})";

class ModelGestures : public ::testing::Test {
protected:
    // The types are registered before SetUp loads the scene, which refers to them by name.
    ModelGestures() {
        register_graphics(registry);
        register_tracking(registry);
        registry.add<DragToTurn>("DragToTurn");
        registry.add<PinchToScale>("PinchToScale");
    }
    void SetUp() override {
        // Input is one shared instance, so fingers left down by an earlier test must be cleared
        // first.
        Input::instance().reset();
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>());
        world->addFrameStartListener([] { Input::instance().beginFrame(); });
        // Everything left of x = 100 is the interface (the tap test of the UI).
        Input::instance().setUiTapTest([](glm::vec2 p) { return p.x < 100; });
        SceneSource src{"Gestures", "Gestures.json", [] { return std::optional<std::string>(kScene); }, nullptr};
        world->loadSceneNow(src);
        // A plain pointer into the world, good only until TearDown destroys it; running SetUp
        // again fetches the new one.
        model = &world->findByPath("Panel/Model")->transform();
        found(true);
    }
    void TearDown() override {
        world.reset();
        Input::instance().reset();
    }
    void found(bool yes) {
        world->findByPath("Panel")->getComponent<Trackable>()->reportStatus(yes ? TrackingStatus::TRACKED : TrackingStatus::NO_POSE,
                                                                         TrackingStatusDetail::NONE);
    }
    void step() { world->step(); }
    // Reads the turn from the quaternion's y and w, which holds only while the turn is purely
    // about Y: for 40 degrees y = sin 20 and w = cos 20, and atan2 gives 20, doubled to 40.
    float yawDegrees() const { return glm::degrees(2.0f * std::atan2(model->localRotation.y, model->localRotation.w)); }

    // Declared before the world, which is built on it, so it is destroyed after the world.
    TypeRegistry registry;
    std::unique_ptr<World> world;
    Transform* model = nullptr;
    Input& in = Input::instance();
};

TEST_F(ModelGestures, ADragOffTheInterfaceTurnsTheModelAboutItsPanelsUpAxis) {
    in.pointerDown({400, 300});
    step();
    in.pointerMove({450, 300});
    step();
    in.pointerMove({500, 300});
    step();
    // The finger is lifted and a frame run, so the upward drag below starts as a gesture of its
    // own.
    in.pointerUp();
    step();
    EXPECT_NEAR(yawDegrees(), 40.0f, 1e-3f);  // 100 pixels at 0.4 degrees each
    EXPECT_NEAR(model->localRotation.x, 0.0f, 1e-6f);
    // Up the screen, the front tilts up: a turn about the camera's horizontal axis.
    const glm::quat before = model->localRotation;
    in.pointerDown({400, 300});
    step();
    in.pointerMove({400, 350});
    step();
    // Taking the earlier rotation out leaves just the second drag's turn: 50 pixels at 0.4 degrees
    // are 20.
    const glm::quat tilt = model->localRotation * glm::inverse(before);
    EXPECT_NEAR(glm::degrees(glm::angle(tilt)), 20.0f, 1e-2f);
    EXPECT_GT(glm::axis(tilt).x * -1.0f, 0.99f);
}

TEST_F(ModelGestures, GesturesThatStartOnTheInterfaceOrWithThePanelLostDoNothing) {
    // A negative second.x marks a case with one finger.
    struct Case {
        const char* what;
        glm::vec2 first, second;
        bool panelFound;
    };
    const Case cases[] = {
        {"one finger down on the interface", {50, 300}, {-1, -1}, true},
        {"the second finger of a pinch on the interface", {400, 300}, {60, 300}, true},
        {"the panel not found", {400, 300}, {500, 300}, false},
    };
    // Each case gets a world of its own, so nothing turned or scaled in one case can carry into
    // the next.
    for (const Case& c : cases) {
        SetUp();
        found(c.panelFound);
        in.pointerDown(c.first);
        if (c.second.x >= 0) in.pointerDown(1, c.second);
        step();
        // The finger that began on the interface at x = 50 ends at 250, outside it: where a
        // gesture starts decides, not where it goes.
        in.pointerMove(c.first + glm::vec2(200, 0));
        if (c.second.x >= 0) in.pointerMove(1, c.second + glm::vec2(400, 0));
        step();
        // The wheel is turned only in the lost panel case. In the others the pointer has ended off
        // the interface, where the wheel may scale the model.
        in.scroll(c.panelFound ? 0.0f : 3.0f);
        step();
        EXPECT_NEAR(yawDegrees(), 0.0f, 1e-4f) << c.what;
        EXPECT_EQ(model->localScale, glm::vec3(0.1f, 0.2f, 0.1f)) << c.what;
        TearDown();
    }
    // The last case closed its world, so one is built again for the framework's own TearDown.
    SetUp();
}

TEST_F(ModelGestures, APinchScalesWithTheFingersDistanceWithinTheLimits) {
    in.pointerDown({400, 300});
    in.pointerDown(1, {500, 300});
    step();
    in.pointerMove(1, {550, 300});  // 100 -> 150 pixels apart
    step();
    EXPECT_NEAR(model->localScale.x, 0.15f, 1e-5f);
    EXPECT_NEAR(model->localScale.y, 0.3f, 1e-5f);  // the model keeps its proportions
    EXPECT_NEAR(yawDegrees(), 0.0f, 1e-4f);          // two fingers do not turn it
    in.pointerMove(1, {900, 300});
    step();
    // 500 pixels against the starting 100 ask for 5 times; the upper limit holds it at 2, so 0.2
    // becomes 0.4.
    EXPECT_NEAR(model->localScale.y, 0.4f, 1e-5f);  // at most 2 times
    in.pointerMove(1, {401, 300});
    step();
    EXPECT_NEAR(model->localScale.y, 0.1f, 1e-5f);  // at least half
    // A finger lifted ends the pinch; a new one starts from the new distance.
    in.pointerUp(1);
    step();
    in.pointerDown(1, {600, 300});
    step();
    // The new pinch starts 200 pixels apart and has not moved yet. Measured against the old 100 it
    // would jump to 0.4.
    EXPECT_NEAR(model->localScale.y, 0.1f, 1e-5f);
}

TEST_F(ModelGestures, TheWheelScalesUnderAMouseOffTheInterface) {
    in.pointerMove({400, 300});
    in.scroll(2.0f);
    step();
    // Two wheel steps multiply the scale by 1.1 each: 1.1 * 1.1 = 1.21.
    EXPECT_NEAR(model->localScale.x, 0.1f * 1.21f, 1e-5f);
    in.pointerMove({50, 300});
    in.scroll(-4.0f);
    step();
    EXPECT_NEAR(model->localScale.x, 0.1f * 1.21f, 1e-5f);
    in.pointerMove({400, 300});
    in.scroll(-40.0f);
    step();
    // Forty steps back would shrink it to about 0.03 times the start, so the lower limit of 0.5
    // decides.
    EXPECT_NEAR(model->localScale.x, 0.05f, 1e-5f);
}

TEST_F(ModelGestures, ScaleLimitsThatCannotHoldAreALoadError) {
    const char* bad = R"({"objects": [{"name": "M", "components": [{"type": "PinchToScale", "fields": {"minScale": 2, "maxScale": 1}}]}]})";
    SceneSource src{"Bad", "Bad.json", [bad] { return std::optional<std::string>(bad); }, nullptr};
    try {
        world->loadSceneNow(src);
        FAIL() << "the scene loaded";
    } catch (const std::exception& e) {
        // The message has to name the field, so that whoever wrote the scene can find it.
        EXPECT_NE(std::string(e.what()).find("minScale"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace zk
