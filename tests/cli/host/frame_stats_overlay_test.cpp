// The F1 overlay of the interactive host: what it says (frame rate, frame time, the camera,
// the tracked targets) and that it is drawn over the corner of the screen when shown.

#include <gtest/gtest.h>

#include "cli/frame_stats_overlay.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/tracking.h"
#include "platform/world.h"

namespace zk {
namespace {

using Clock = FrameStatsOverlay::Clock;

class Overlay : public ::testing::Test {
protected:
    Overlay() {
        register_tracking(registry);
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>());
        world->createScene("AR");
    }
    Trackable& trackable(const std::string& name) {
        auto* t = world->createObject(name).addComponent<Trackable>();
        t->trackableName = name;
        return *t;
    }
    TypeRegistry registry;
    std::unique_ptr<World> world;
    FrameStatsOverlay overlay;
};

TEST_F(Overlay, SaysTheFrameRateFrameTimeCameraAndTrackedTargets) {
    const auto start = Clock::now();
    // 61 frames 1/60 s apart, each 4 ms of work: 60 fps over the last second.
    for (int i = 0; i <= 60; ++i) overlay.frameEnded(start + std::chrono::microseconds(16667 * i), std::chrono::milliseconds(4));
    EXPECT_NEAR(overlay.frameRate(), 60.0, 0.1);
    EXPECT_NEAR(overlay.frameTimeMs(), 4.0, 1e-9);
    // Older frames fall out of the second the rate is taken over.
    for (int i = 61; i <= 90; ++i) overlay.frameEnded(start + std::chrono::microseconds(16667 * 60 + 33333 * (i - 60)), std::chrono::milliseconds(10));
    EXPECT_LT(overlay.frameRate(), 45.0);

    trackable("HeartPanel").reportStatus(TrackingStatus::TRACKED, TrackingStatusDetail::NONE);
    trackable("LungsPanel").reportStatus(TrackingStatus::NO_POSE, TrackingStatusDetail::NONE);
    trackable("DemoPanel").reportStatus(TrackingStatus::EXTENDED_TRACKED, TrackingStatusDetail::NONE);
    auto lines = overlay.lines(*world);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" fps, frame "), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "camera: none");
    EXPECT_EQ(lines[2], "tracked: HeartPanel, DemoPanel (extended)");
    overlay.setCameraRate([] { return std::optional<double>(29.97); });
    EXPECT_EQ(overlay.lines(*world)[1], "camera 30.0 fps");
}

TEST_F(Overlay, IsDrawnOverTheTopLeftCornerOnlyWhileShown) {
    std::string error;
    auto context = render::GraphicsContext::createOffscreen(320, 200, &error);
    if (!context) GTEST_SKIP() << error;
    render::Renderer renderer(*context);
    auto draw = [&] {
        render::FrameDescription frame;
        render::CameraPass pass;
        pass.view.clearMode = render::CameraView::ClearMode::SolidColor;
        pass.view.clearColor = {1.0f, 1.0f, 1.0f, 1.0f};
        frame.cameras.push_back(pass);
        overlay.decorate(*world, 320, 200, frame);
        context->beginFrame();
        renderer.draw(frame);
        return renderer.readScreen();
    };
    EXPECT_EQ(draw().pixel(20, 20), glm::u8vec4(255, 255, 255, 255)) << "hidden: nothing over the scene";
    overlay.toggle();
    const render::Texture shown = draw();
    // A dark panel at the top left (rows top first) with light text on it; the rest untouched.
    int dark = 0, light = 0;
    for (int y = 10; y < 70; ++y)
        for (int x = 10; x < 300; ++x) {
            const auto p = shown.pixel(x, y);
            dark += p.r < 110 ? 1 : 0;
            light += p.r > 160 && p.g > 160 ? 1 : 0;
        }
    EXPECT_GT(dark, 5000);
    EXPECT_GT(light, 100) << "text on the panel";
    EXPECT_EQ(shown.pixel(160, 190), glm::u8vec4(255, 255, 255, 255));
}

}  // namespace
}  // namespace zk
