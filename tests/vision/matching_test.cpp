/*
 * Checks the binary descriptor matcher first on hand-made bit patterns, then on real features. For
 * the second part the shipped targets are compiled into one database, a panel is warped into an
 * otherwise flat grey frame, and the hashed matches of that frame's features are held against the
 * exhaustive ones, both pair by pair and by the target they point to.
 */
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "vision/hamming_matcher.h"
#include "vision/image_file.h"
#include "vision/target_database.h"
#include "vision_fixtures.h"

namespace zk::vision::test {
namespace {

TEST(Hamming, DistanceCountsDifferingBits) {
    std::uint8_t a[32] = {}, b[32] = {};
    EXPECT_EQ(hammingDistance(a, b), 0);
    b[0] = 0xff;
    b[31] = 0x01;
    // Eight bits from the first byte and one from the last, so both ends of the 32-byte descriptor
    // must be counted.
    EXPECT_EQ(hammingDistance(a, b), 9);
    std::fill(std::begin(b), std::end(b), 0xff);
    EXPECT_EQ(hammingDistance(a, b), 256);
}

// The hashed search over all shipped targets finds what the exhaustive one finds, for the
// features of a frame that shows a panel.
TEST(Hamming, HashedSearchAgreesWithExhaustiveSearch) {
    TargetDatabase db;
    for (auto& spec : shippedTargets()) {
        std::string error;
        auto t = compileTarget(spec, {}, &error);
        ASSERT_TRUE(t) << error;
        db.targets.push_back(std::make_shared<CompiledTarget>(std::move(*t)));
    }
    // The index has to be built after the last target is pushed, and the comparison below means
    // something only if it is hashed.
    db.rebuildIndex();
    ASSERT_TRUE(db.index.hashed());
    cv::Mat ref = readImageFile(zk::test::sourceDir() / "data/datasets/galaxy_solar_system.png", ImageColour::Grey, nullptr);
    cv::Mat frame(480, 640, CV_8U, cv::Scalar(90));
    const std::vector<cv::Point2f> from = {{0, 0}, {799, 0}, {799, 599}, {0, 599}}, to = {{120, 90}, {500, 110}, {520, 400}, {100, 380}};
    // BORDER_TRANSPARENT leaves the pixels outside the warped panel at the grey of 90 that the
    // frame was filled with.
    cv::warpPerspective(ref, frame, cv::getPerspectiveTransform(from, to), frame.size(), cv::INTER_AREA, cv::BORDER_TRANSPARENT);
    const Features f = frameFeatures(frame);
    auto exhaustive = db.index.matchExhaustive(f.descriptors, 0.8, 70);
    auto hashed = db.index.match(f.descriptors, 0.8, 70);
    ASSERT_GT(exhaustive.size(), 50u);
    std::map<int, int> best;
    for (auto& m : exhaustive) best[m.query] = m.train;
    int same = 0;
    // The count() test comes first so that a query the exhaustive search left unmatched is not
    // inserted by operator[].
    for (auto& m : hashed) same += best.count(m.query) && best[m.query] == m.train;
    // The share is taken of the exhaustive matches, so pairs the hashed search misses count
    // against it: 100 exhaustive matches need 85 identical ones.
    EXPECT_GE(same, 0.85 * static_cast<double>(exhaustive.size())) << same << " of " << exhaustive.size();
    // Most matches go to the panel shown, far more than to any other.
    std::map<std::string, int> perTarget;
    for (auto& m : hashed) ++perTarget[db.targets[static_cast<std::size_t>(db.index.group(m.train))]->name];
    int other = 0;
    for (auto& [name, n] : perTarget)
        if (name != "SolarSystemPanel") other = std::max(other, n);
    // If the panel got no match at all, operator[] yields 0 and the strict comparison fails even
    // when other is 0.
    EXPECT_GT(perTarget["SolarSystemPanel"], 4 * other);
}

}  // namespace
}  // namespace zk::vision::test
