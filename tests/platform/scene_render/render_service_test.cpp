// The render service's screen made ahead, on a thread of its own: what it draws is what a
// screen made at the first draw draws, also after a size change, and one never drawn on is
// let go cleanly.

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/scene_file.h"
#include "platform/scene_render/render_service.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace zk::test {
namespace {

// A red panel over the left half of the screen.
const char* kRedPanelScene = R"({"objects": [
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "Left", "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [0.5, 1], "sizeDelta": [0, 0]}},
      {"type": "Image", "fields": {"color": [1, 0, 0, 1]}}]}]}]})";

class PreparedScreen : public ::testing::Test {
protected:
    PreparedScreen() { register_ui(registry); }
    void SetUp() override {
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>());
        SceneSource src{"Panel", "Panel.json", [] { return std::optional<std::string>(kRedPanelScene); }, nullptr};
        world->loadSceneNow(src);
        world->step();
    }
    // The screen's pixels, or a failure naming why there are none.
    render::Texture pixelsOf(RenderService& screen) {
        screen.attach(*world);
        std::string error;
        auto pixels = screen.readScreen(&error);
        screen.detach();
        if (!pixels) {
            ADD_FAILURE() << error;
            return {};
        }
        return *pixels;
    }

    TypeRegistry registry;
    std::unique_ptr<World> world;
};

TEST_F(PreparedScreen, DrawsWhatAScreenMadeAtItsFirstDrawDraws) {
    RenderService madeAtDraw(RenderService::Target::Offscreen, 200, 100);
    const render::Texture expected = pixelsOf(madeAtDraw);
    if (expected.empty()) GTEST_SKIP() << madeAtDraw.problem();
    ASSERT_EQ(expected.pixel(50, 50), glm::u8vec4(255, 0, 0, 255));
    ASSERT_NE(expected.pixel(150, 50), glm::u8vec4(255, 0, 0, 255));

    RenderService prepared(RenderService::Target::Offscreen, 200, 100);
    prepared.prepareInBackground();
    const render::Texture drawn = pixelsOf(prepared);
    ASSERT_EQ(drawn.width, 200);
    ASSERT_EQ(drawn.height, 100);
    EXPECT_EQ(drawn.pixels, expected.pixels);
    EXPECT_TRUE(prepared.problem().empty()) << prepared.problem();

    // A size given while the context is still being made is the size drawn.
    RenderService resized(RenderService::Target::Offscreen, 200, 100);
    resized.prepareInBackground();
    resized.setSize(120, 80);
    const render::Texture small = pixelsOf(resized);
    ASSERT_EQ(small.width, 120);
    ASSERT_EQ(small.height, 80);
    EXPECT_EQ(small.pixel(30, 40), glm::u8vec4(255, 0, 0, 255));
    EXPECT_NE(small.pixel(90, 40), glm::u8vec4(255, 0, 0, 255));
}

TEST_F(PreparedScreen, AScreenNeverDrawnOnIsLetGo) {
    for (int i = 0; i < 3; ++i) {
        RenderService screen(RenderService::Target::Offscreen, 64, 64);
        screen.prepareInBackground();
        screen.prepareInBackground();  // a second call while the first is under way does nothing
        EXPECT_EQ(screen.renderer(), nullptr);
    }
}

}  // namespace
}  // namespace zk::test
