// The made-up camera of the panels on a table: the poses it gives the panels in view, and the
// picture of the table with those panels where the poses put them.

#include <gtest/gtest.h>

#include <cmath>

#include "panels/camera_view.h"
#include "test_support.h"

namespace zk::panels {
namespace {

// Looks a panel up by target name. The index counts in garmentPanels() order, the same order as
// the in-view flags and the pose slots used below. An unknown name records a failure but does not
// stop the test, which goes on with panel 0.
std::size_t indexOf(const std::string& target) {
    const auto& all = garmentPanels();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].target == target) return i;
    ADD_FAILURE() << "no panel " << target;
    return 0;
}

class CameraViewTest : public ::testing::Test {
protected:
    // A 640 by 360 picture under a 50 degree lens; the pixel positions worked out in the picture
    // test hold only for these numbers.
    CameraView view{garmentPanels(), zk::test::sourceDir() / "data" / "datasets", 640, 360, 50.0f};
    // One flag per panel, all false: no panel is in view.
    std::vector<bool> none = std::vector<bool>(garmentPanels().size(), false);
};

TEST_F(CameraViewTest, APanelLiesHalfAMetreBeforeTheCameraAndACardIsHeldAtTheLightOnlyWhileTheLightIsInView) {
    // The streamed front() is evaluated only when the check fails, so an empty list is never asked
    // for its first entry.
    EXPECT_TRUE(view.problems().empty()) << view.problems().front();
    const auto heart = view.poseOf(indexOf("AnatomyHeartPanel"), none);
    EXPECT_FLOAT_EQ(heart.position.z, 0.5f);
    EXPECT_NEAR(heart.position.x, 0.0f, 1e-6);
    EXPECT_LT(heart.position.y, 0.0f) << "a little below the centre, where a table lies";

    const std::size_t red = indexOf("RedCard");
    EXPECT_EQ(view.poseOf(red, none).position, heart.position) << "without the light, a card is just a panel";
    auto lightInView = none;
    lightInView[indexOf("TrafficLightPanel")] = true;
    // The light's own pose is taken with nothing in view, then compared with the card's pose while
    // the light is in view. The card must sit 0.3 m higher and, since z grows away from the
    // camera, 0.06 m nearer.
    const glm::vec3 offset = view.poseOf(red, lightInView).position - view.poseOf(indexOf("TrafficLightPanel"), none).position;
    EXPECT_NEAR(offset.x, 0.0f, 1e-6);
    EXPECT_NEAR(offset.y, 0.3f, 1e-6);
    EXPECT_NEAR(offset.z, -0.06f, 1e-6);
}

TEST_F(CameraViewTest, ThePictureShowsTheTableAndEachPanelInViewWhereItsPoseProjects) {
    // An empty slot means that panel is not drawn, so the first picture is the bare table that
    // later pixels are compared with.
    std::vector<std::optional<TrackablePose>> poses(garmentPanels().size());
    const render::Texture empty = view.compose(poses);
    ASSERT_EQ(empty.width, 640);
    ASSERT_EQ(empty.height, 360);
    const auto centre = empty.pixel(320, 205);
    EXPECT_GT(centre.r, centre.g);
    EXPECT_GT(centre.g, centre.b) << "brown table";

    // The heart panel at its pose: 18 cm at 0.5 m under a 50 degree lens is this wide on 360 rows.
    const std::size_t heart = indexOf("AnatomyHeartPanel");
    poses[heart] = view.poseOf(heart, none);
    const render::Texture shown = view.compose(poses);
    // Pixels per metre at the panel's distance: half the picture height over the half height seen
    // at 0.5 m, 180 / (0.5 * tan 25°), about 772.
    const float ppm = 180.0f / (0.5f * std::tan(25.0f * 3.14159265f / 180.0f));
    // With 772 pixels per metre, halfW is 69 and top is 166: the panel's centre lies 0.05 m below
    // the picture's centre, and half its height is 0.0675 m.
    const int halfW = static_cast<int>(0.09f * ppm), top = static_cast<int>(180 + 0.05f * ppm - 0.0675f * ppm);
    // Just inside the panel's left edge the panel's print replaces the table; just outside it
    // the table stays.
    int printedInside = 0, tableOutside = 0;
    // Rows 176 to 205 stay clear of the panel's top edge. The columns tested are 254 inside and
    // 248 outside, three pixels either side of the edge, which leaves room for rounding. All 30
    // rows must agree.
    for (int y = top + 10; y < top + 40; ++y) {
        printedInside += shown.pixel(320 - halfW + 3, y) != empty.pixel(320 - halfW + 3, y) ? 1 : 0;
        tableOutside += shown.pixel(320 - halfW - 3, y) == empty.pixel(320 - halfW - 3, y) ? 1 : 0;
    }
    EXPECT_EQ(printedInside, 30);
    EXPECT_EQ(tableOutside, 30);
    EXPECT_EQ(shown.pixel(10, 10), empty.pixel(10, 10)) << "the rest of the table is unchanged";
}

TEST(DemoCameraStill, TheCommittedStillIsWhatTheGeneratorDraws) {
    std::string error;
    const auto drawn = demoCameraStill(zk::test::sourceDir() / "data" / "datasets", &error);
    ASSERT_TRUE(drawn) << error;
    const auto committed = render::Texture::loadPngFile(zk::test::sourceDir() / "data" / "demo" / "camera.png", &error);
    ASSERT_TRUE(committed) << error << " (run zarvik-make-panels)";
    // Sizes must match first, because the loop below reads both pictures with the drawn one's
    // coordinates.
    ASSERT_EQ(committed->width, drawn->width);
    ASSERT_EQ(committed->height, drawn->height);
    // Counting gives one failure with the number of wrong pixels instead of one failure per pixel.
    std::size_t differing = 0;
    for (int y = 0; y < drawn->height; ++y)
        for (int x = 0; x < drawn->width; ++x) differing += committed->pixel(x, y) != drawn->pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "data/demo/camera.png is not what zarvik-make-panels draws now";
}

}  // namespace
}  // namespace zk::panels
