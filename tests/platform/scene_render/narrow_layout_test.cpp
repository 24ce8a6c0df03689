// NarrowLayout: on a canvas narrower than its scaler's reference (an upright screen with the
// reference turned upright) an element is laid out, drawn, tapped and moved by its followers
// where its NarrowLayout puts it; on a wide canvas, and with the NarrowLayout disabled, where
// its RectTransform does.

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/render/projection.h"
#include "platform/scene_file.h"
#include "platform/scene_render/scene_renderer.h"
#include "platform/scene_render/ui_layout.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace zk {
namespace {

// Reference 400 x 300. The button: 100 x 50 at the top-left corner in landscape; upright, 200 x 60
// (drawn at half size) centred on the bottom edge, 40 units up.
const char* kScene = R"({"objects": [
  {"name": "Canvas", "components": [{"type": "Canvas"},
     {"type": "CanvasScaler", "fields": {"referenceResolution": [400, 300], "referenceFollowsOrientation": true}}], "children": [
    {"name": "Tap", "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [100, 50]}},
      {"type": "NarrowLayout", "fields": {"anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pivot": [0.5, 0],
                                          "anchoredPosition": [0, 40], "sizeDelta": [200, 60], "scale": 0.5}},
      {"type": "Image"}, {"type": "Button"}]}
  ]}]})";

struct Rect {
    glm::vec2 min, max;
};

class NarrowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        register_ui(registry);
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>());
        SceneSource src{"Narrow", "Narrow.json", [] { return std::optional<std::string>(kScene); }, nullptr};
        world->loadSceneNow(src);
        tap = world->findByPath("Canvas/Tap");
    }
    // The button's rectangle in screen pixels (bottom-left origin).
    Rect onScreen(int w, int h) {
        const CanvasPlacement placement = placeCanvas(*canvasOf(*tap), w, h);
        const ElementLayout l = layoutElement(*tap, placement);
        const glm::mat4 m = render::canvasToWorldMatrix(placement.pass) * l.toCanvas;
        const glm::vec2 a(m * glm::vec4(l.rect.min, 0, 1)), b(m * glm::vec4(l.rect.max, 0, 1));
        return {glm::min(a, b), glm::max(a, b)};
    }

    TypeRegistry registry;
    std::unique_ptr<World> world;
    SceneObject* tap = nullptr;
    SceneRenderer renderer;
};

TEST_F(NarrowLayoutTest, EachShapeTakesItsOwnRectangle) {
    struct Case {
        const char* what;
        int w, h;
        bool narrowEnabled;
        Rect expected;
    };
    const Case cases[] = {
        {"landscape at the reference size", 400, 300, true, {{0, 250}, {100, 300}}},
        {"landscape at twice the size", 800, 600, true, {{0, 500}, {200, 600}}},
        // Upright 300 x 400 is the turned reference: one unit a pixel. 200 x 60 at half size,
        // its pivot 40 up from the middle of the bottom edge.
        {"upright", 300, 400, true, {{100, 40}, {200, 70}}},
        {"upright at twice the size", 600, 800, true, {{200, 80}, {400, 140}}},
        {"upright, NarrowLayout disabled", 300, 400, false, {{0, 350}, {100, 400}}},
    };
    for (const Case& c : cases) {
        tap->getComponent<NarrowLayout>()->setEnabled(c.narrowEnabled);
        const Rect r = onScreen(c.w, c.h);
        EXPECT_NEAR(r.min.x, c.expected.min.x, 0.01f) << c.what;
        EXPECT_NEAR(r.min.y, c.expected.min.y, 0.01f) << c.what;
        EXPECT_NEAR(r.max.x, c.expected.max.x, 0.01f) << c.what;
        EXPECT_NEAR(r.max.y, c.expected.max.y, 0.01f) << c.what;
    }
}

TEST_F(NarrowLayoutTest, ATapUprightLandsWhereTheButtonIsDrawnUpright) {
    Button* button = tap->getComponent<Button>();
    // Points from the bottom-left, as the pointer gives them.
    EXPECT_EQ(renderer.buttonAt(*world, {150, 55}, 300, 400), button);
    EXPECT_EQ(renderer.buttonAt(*world, {50, 375}, 300, 400), nullptr);  // its landscape place
    EXPECT_EQ(renderer.buttonAt(*world, {50, 275}, 400, 300), button);
    EXPECT_EQ(renderer.buttonAt(*world, {200, 55}, 400, 300), nullptr);
}

TEST_F(NarrowLayoutTest, AFollowerMovesTheUprightPositionAndLeavesTheLandscapeOne) {
    setUiWorldPosition(*tap, {120.0f, 200.0f, 0.0f}, 300, 400);
    const glm::vec3 at = uiWorldPosition(*tap, 300, 400);
    EXPECT_NEAR(at.x, 120.0f, 0.01f);
    EXPECT_NEAR(at.y, 200.0f, 0.01f);
    EXPECT_EQ(tap->getComponent<RectTransform>()->anchoredPosition, glm::vec2(0.0f));
    EXPECT_NEAR(tap->getComponent<NarrowLayout>()->anchoredPosition.x, -30.0f, 0.01f);
    EXPECT_NEAR(tap->getComponent<NarrowLayout>()->anchoredPosition.y, 200.0f, 0.01f);
}

}  // namespace
}  // namespace zk
