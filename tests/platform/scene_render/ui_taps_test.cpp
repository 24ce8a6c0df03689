// Taps on the UI: which Button a tap at a screen point lands on (the topmost drawn element,
// panels stopping taps from reaching what lies beneath), and the render service pressing a
// Button when the pointer goes down and comes up on it.

#include <gtest/gtest.h>

#include "platform/input.h"
#include "platform/registry.h"
#include "platform/scene_file.h"
#include "platform/scene_render/render_service.h"
#include "platform/scene_render/scene_renderer.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk::test {
namespace {

class Counter : public Behaviour {
public:
    int presses = 0;
    void Count() { ++presses; }
    static void describe(TypeBuilder<Counter>& t) { t.op("Count", &Counter::Count); }
};

// A 400x300 screen: button A on the left half, button B on the right half, and a panel that
// covers the right half above B (inactive unless a test turns it on).
const char* kScene = R"({"objects": [
  {"name": "Logic", "components": [{"type": "Counter"}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "A", "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [0.5, 1], "sizeDelta": [0, 0]}},
      {"type": "Button", "fields": {"onClick": [{"target": {"object": "Logic"}, "component": "Counter", "operation": "Count"}]}}],
     "children": [{"name": "Label", "components": [{"type": "Text", "fields": {"text": "A"}}]}]},
    {"name": "B", "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0.5, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
      {"type": "Button"}]},
    {"name": "Cover", "active": false, "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0.5, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
      {"type": "Image"}]}
  ]}]})";

class UiTaps : public ::testing::Test {
protected:
    UiTaps() {
        register_ui(registry);
        registry.add<Counter>("Counter");
    }
    void SetUp() override {
        Input::instance().reset();
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>());
        world->addFrameStartListener([] { Input::instance().beginFrame(); });
        SceneSource src{"Taps", "Taps.json", [] { return std::optional<std::string>(kScene); }, nullptr};
        world->loadSceneNow(src);
    }
    void TearDown() override {
        world.reset();
        Input::instance().reset();
    }
    Button* at(float x, float y) { return renderer.buttonAt(*world, {x, y}, 400, 300); }
    Button* button(const char* path) { return world->findByPath(path)->getComponent<Button>(); }
    int presses() { return world->findByPath("Logic")->getComponent<Counter>()->presses; }

    TypeRegistry registry;
    std::unique_ptr<World> world;
    SceneRenderer renderer;
};

TEST_F(UiTaps, ATapLandsOnTheTopmostPressableButton) {
    struct Case {
        const char* what;
        glm::vec2 point;
        const char* expected;  // nullptr: no button
    };
    const Case cases[] = {
        {"left half (over the label child too)", {100, 150}, "Canvas/A"},
        {"right half", {300, 150}, "Canvas/B"},
        {"outside the screen", {500, 150}, nullptr},
    };
    for (const Case& c : cases) {
        Button* expected = c.expected ? button(c.expected) : nullptr;
        EXPECT_EQ(at(c.point.x, c.point.y), expected) << c.what;
    }
}

TEST_F(UiTaps, APanelAboveAButtonStopsTheTapAndAButtonThatCannotBePressedIsNotHit) {
    world->findByPath("Canvas/Cover")->setActive(true);
    EXPECT_EQ(at(300, 150), nullptr);
    EXPECT_EQ(at(100, 150), button("Canvas/A"));
    button("Canvas/A")->interactable = false;
    EXPECT_EQ(at(100, 150), nullptr);
    button("Canvas/A")->interactable = true;
    world->findByPath("Canvas/A")->setActive(false);
    EXPECT_EQ(at(100, 150), nullptr);
}

TEST_F(UiTaps, ThePanelAndTheButtonsAreTheInterfaceForGesturesThroughInput) {
    RenderService screen(RenderService::Target::Offscreen, 400, 300);
    screen.attach(*world);
    Input& input = Input::instance();
    button("Canvas/A")->interactable = false;
    world->findByPath("Canvas/Cover")->setActive(true);
    // A button that cannot be pressed is not a control, but it stops a gesture, as a plain
    // panel does; outside the screen nothing does.
    EXPECT_FALSE(input.pointerOverUi({100, 150}));
    EXPECT_TRUE(input.pointOnUi({100, 150}));
    EXPECT_TRUE(input.pointOnUi({300, 150}));
    EXPECT_FALSE(input.pointOnUi({500, 150}));
    world->findByPath("Canvas")->setActive(false);
    EXPECT_FALSE(input.pointOnUi({300, 150}));
    screen.detach();
    EXPECT_FALSE(input.pointOnUi({100, 150})) << "a detached screen answers no more";
}

TEST_F(UiTaps, TheRenderServicePressesAButtonOnlyWhenThePointerGoesDownAndUpOnIt) {
    RenderService screen(RenderService::Target::Offscreen, 400, 300);
    screen.attach(*world);
    Input& input = Input::instance();
    input.pointerDown({100, 150});
    world->step();
    EXPECT_EQ(presses(), 0) << "a press happens when the pointer comes up";
    input.pointerUp();
    world->step();
    EXPECT_EQ(presses(), 1);

    // Down on A, moved off to B before coming up: no press.
    input.pointerDown({100, 150});
    world->step();
    input.pointerMove({300, 150});
    input.pointerUp();
    world->step();
    EXPECT_EQ(presses(), 1);
    screen.detach();
}

}  // namespace
}  // namespace zk::test
