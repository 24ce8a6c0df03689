/*
 * Checks the text form of tracking results: one JSON line for the frame, then one for each target,
 * with rotations as quaternions and names escaped. The first test fills a FrameResult by hand,
 * parses the written lines as JSON and passes the same text to synth::readTracking, which holds
 * writer and reader to one format. The others test the quaternion and escaping steps alone.
 */
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>

#include "vision/synth/scorer.h"
#include "vision/track_output.h"

namespace zk::vision::test {
namespace {

TEST(TrackOutput, LinesCarryFrameTargetCornersAndPose) {
    FrameResult r;
    r.milliseconds = 3.25;
    TargetObservation o;
    o.name = "Heart \"A\"";
    o.state = TargetState::Extrapolated;
    o.corners = {cv::Point2f(1, 2), cv::Point2f(3.5f, 4), cv::Point2f(5, 6), cv::Point2f(7, 8.25f)};
    cv::Mat R;
    cv::Rodrigues(cv::Vec3d(0, 0, CV_PI / 2), R);
    o.rotation = cv::Matx33d(R);
    o.translation = cv::Vec3d(0.1, -0.2, 0.5);
    r.targets.push_back(o);
    std::ostringstream out;
    writeTrackLines(out, 7, 0.25, r);
    std::istringstream lines(out.str());
    std::string first, second, rest;
    std::getline(lines, first);
    std::getline(lines, second);
    // A third read must fail: one frame with one target gives exactly two lines.
    EXPECT_FALSE(std::getline(lines, rest));
    auto a = nlohmann::json::parse(first), b = nlohmann::json::parse(second);
    EXPECT_EQ(a, nlohmann::json::parse(R"({"frame": 7, "t": 0.25, "ms": 3.25})"));
    EXPECT_EQ(b["frame"], 7);
    EXPECT_EQ(b["target"], "Heart \"A\"");
    EXPECT_EQ(b["status"], "EXTENDED_TRACKED");
    EXPECT_EQ(b["corners"], nlohmann::json::parse("[[1,2],[3.5,4],[5,6],[7,8.25]]"));
    EXPECT_EQ(b["position"], nlohmann::json::parse("[0.1,-0.2,0.5]"));
    // The pose is a quarter turn about z. Half of 90 degrees is 45, so z and w, at places 2 and 3,
    // are both sqrt(0.5).
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(b["rotation"][2].get<double>(), h, 1e-6);
    EXPECT_NEAR(b["rotation"][3].get<double>(), h, 1e-6);

    // The scorer reads what is written.
    std::istringstream in(out.str());
    std::vector<synth::ReportedFrame> frames;
    std::string error;
    ASSERT_TRUE(synth::readTracking(in, &frames, &error)) << error;
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].targets.size(), 1u);
    EXPECT_EQ(frames[0].targets[0].corners[3], cv::Point2f(7, 8.25f));
}

TEST(TrackOutput, QuaternionsOfRotations) {
    struct Case {
        cv::Vec3d axisAngle;
    };
    // The half turns are the hard cases: w is 0 there, so a formula that divides by w breaks down.
    for (const cv::Vec3d& rv : {cv::Vec3d(0, 0, 0), cv::Vec3d(CV_PI, 0, 0), cv::Vec3d(0, CV_PI, 0), cv::Vec3d(0, 0, CV_PI),
                                cv::Vec3d(0.3, -1.2, 2.0), cv::Vec3d(-2.5, 0.4, 0.1)}) {
        cv::Mat R;
        cv::Rodrigues(rv, R);
        auto q = quaternionOf(cv::Matx33d(R));
        const double angle = cv::norm(rv);
        // No rotation has no axis, and dividing by its zero angle would give NaN.
        const cv::Vec3d axis = angle > 0 ? rv / angle : cv::Vec3d(0, 0, 0);
        // q and -q are the same rotation; the expected one has w not below 0. At a half turn the
        // cosine is only rounding noise, about 6e-17, and the margin keeps such noise from
        // flipping the sign.
        double sign = std::cos(angle / 2) < -1e-9 ? -1 : 1;
        EXPECT_NEAR(q[3], sign * std::cos(angle / 2), 1e-9) << rv;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[static_cast<std::size_t>(i)], sign * axis[i] * std::sin(angle / 2), 1e-9) << rv;
    }
}

TEST(TrackOutput, NamesAreEscaped) {
    EXPECT_EQ(jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
}

}  // namespace
}  // namespace zk::vision::test
