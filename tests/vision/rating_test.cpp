/*
 * Holds the image rating to both ends of its scale: the shipped panels must score at least 70,
 * while images spoilt in one particular way must score low and give the matching reason first. The
 * One Euro filter is then fed a noisy constant, which it must calm, and a steady ramp, which it
 * must follow with little lag.
 */
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "vision/image_file.h"
#include "vision/one_euro_filter.h"
#include "vision/target_rating.h"
#include "vision_fixtures.h"

namespace zk::vision::test {
namespace {

TEST(TargetRating, EveryShippedPanelRatesWell) {
    for (auto& spec : shippedTargets()) {
        TargetRating r = rateTarget(readImageFile(spec.image, ImageColour::Bgr, nullptr));
        EXPECT_GE(r.score, 70) << spec.name;
        // Four reasons are expected for well-rated panels too, so a filled list does not by itself
        // mean a poor image.
        EXPECT_EQ(r.reasons.size(), 4u);
    }
}

TEST(TargetRating, PlainRepetitiveAndDullImagesRateLow) {
    cv::Mat plain(600, 800, CV_8UC3, cv::Scalar(200, 200, 200));
    cv::Mat checker(600, 800, CV_8UC3, cv::Scalar(255, 255, 255));
    // Odd rows start one square further right: y = 40 begins at x = 40, and the step of 80 skips
    // the white square between two black ones.
    for (int y = 0; y < 600; y += 40)
        for (int x = (y / 40 % 2) * 40; x < 800; x += 80) cv::rectangle(checker, cv::Rect(x, y, 40, 40), cv::Scalar(0, 0, 0), cv::FILLED);
    cv::Mat corner(600, 800, CV_8UC3, cv::Scalar(255, 255, 255));  // all detail in one corner
    cv::Mat panel = readImageFile(zk::test::sourceDir() / "data/datasets/anatomy_heart.png", ImageColour::Bgr, nullptr);
    // The destination is a view into corner with the very size and type resize produces, so the
    // pixels land in the big image; with another size, resize would allocate a new buffer and
    // corner would stay white.
    cv::resize(panel, corner(cv::Rect(0, 0, 200, 150)), cv::Size(200, 150), 0, 0, cv::INTER_AREA);
    cv::Mat tiled(600, 800, CV_8UC3);  // one panel, shrunk and repeated 4 x 4
    cv::Mat tile;
    cv::resize(panel, tile, cv::Size(200, 150), 0, 0, cv::INTER_AREA);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) tile.copyTo(tiled(cv::Rect(x * 200, y * 150, 200, 150)));
    cv::Mat dull;
    // Each value becomes 0.08 v + 118, which squeezes 0..255 into about 118..138.
    panel.convertTo(dull, -1, 0.08, 118);  // the same panel with almost no contrast
    struct Case {
        const char* name;
        cv::Mat image;
        int below;
        const char* reason;
    };
    for (const Case& c : {Case{"plain", plain, 10, "few features"}, Case{"checkerboard", checker, 40, "repeat"},
                          Case{"tiled", tiled, 40, "repeat"},
                          Case{"one corner", corner, 50, "cover only"}, Case{"dull", dull, 50, "contrast"}}) {
        TargetRating r = rateTarget(c.image);
        EXPECT_LT(r.score, c.below) << c.name;
        ASSERT_FALSE(r.reasons.empty());
        // Only the first reason is compared, so the order in which rateTarget lists them matters
        // here.
        EXPECT_NE(r.reasons.front().find(c.reason), std::string::npos) << c.name << ": " << r.reasons.front();
    }
    EXPECT_EQ(rateTarget(cv::Mat()).score, 0);
}

TEST(OneEuroFilter, HoldsStillValuesAndFollowsMovingOnes) {
    OneEuroFilter still(1.5, 0.25);
    cv::RNG rng(4);
    double squares = 0;
    int n = 0;
    for (int i = 0; i < 300; ++i) {
        double v = still.filter(100 + rng.gaussian(0.3), i / 30.0);
        // The first 31 samples are left out to let the filter settle, and the squares are taken
        // about the true value 100, not about the mean.
        if (i > 30) squares += (v - 100) * (v - 100), ++n;
    }
    EXPECT_LT(std::sqrt(squares / n), 0.15);  // the input's noise is 0.3
    OneEuroFilter moving(1.5, 0.25);
    double v = 0;
    for (int i = 0; i < 60; ++i) v = moving.filter(10.0 * i, i / 30.0);  // 300 px/s
    // The last input is 10 * 59 = 590, and at 10 px per frame the tolerance of 5 allows a lag of
    // half a frame.
    EXPECT_NEAR(v, 590, 5);
}

}  // namespace
}  // namespace zk::vision::test
