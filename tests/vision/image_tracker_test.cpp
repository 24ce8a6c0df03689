#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "vision/synth/evaluation.h"
#include "vision/synth/sequence_generator.h"
#include "vision_fixtures.h"

namespace zk::vision::test {
namespace {

using synth::Motion;
using synth::SequenceGenerator;
using synth::SequenceOptions;
using synth::TruthFrame;
using synth::TruthTarget;

const TruthTarget* truthFor(const TruthFrame& f, const std::string& name) {
    for (auto& t : f.targets)
        if (t.name == name) return &t;
    return nullptr;
}

const TargetObservation* observed(const FrameResult& r, const std::string& name) {
    for (auto& t : r.targets)
        if (t.name == name) return &t;
    return nullptr;
}

double rotationErrorDegrees(const cv::Matx33d& a, const cv::Matx33d& b) {
    cv::Matx33d d = a.t() * b;
    double c = std::clamp((d(0, 0) + d(1, 1) + d(2, 2) - 1) / 2, -1.0, 1.0);
    return std::acos(c) * 180 / CV_PI;
}

struct MotionCase {
    Motion motion;
    int from, to;           // frames of a 90-frame path (3 s at 30 frames per second)
    double maxCornerError;  // px, mean of the four corners, every frame it is found
    double minFoundShare;   // of the frames where it shows enough of itself
    double minShare = 0.10; // that is, this share of the frame, unoccluded
};

class TrackedSequence : public ::testing::TestWithParam<MotionCase> {};

// Corners and pose of the panels in view, against the generator's truth, along the paths
// a user's camera takes (with noise, blur, light changes and JPEG artefacts).
TEST_P(TrackedSequence, CornersAndPoseFollowTheTruth) {
    const MotionCase c = GetParam();
    SequenceOptions o;
    o.motion = c.motion;
    o.frames = 90;
    o.seed = 3;
    SequenceGenerator g(shippedTargets(), o);
    ASSERT_TRUE(g.ok()) << g.error();
    auto tracker = shippedTracker(11);
    int eligible = 0, found = 0;
    for (int i = c.from; i < c.to; ++i) {
        TruthFrame truth;
        cv::Mat frame = g.render(i, &truth);
        FrameResult r = tracker->process(frame, i / o.fps, g.intrinsics());
        for (auto& t : truth.targets) {
            if (t.frameShare < c.minShare) continue;
            ++eligible;
            const TargetObservation* seen = observed(r, t.name);
            if (!seen) continue;
            ++found;
            EXPECT_LT(meanCornerError(seen->corners, t.corners), c.maxCornerError) << t.name << " frame " << i;
            // Seen nearly face-on, one view cannot tell which way a plane leans by a few
            // degrees (two poses fit the corners alike), so rotation is held to the truth
            // once the tilt is clear.
            if (t.tiltDegrees >= 20) {
                EXPECT_LT(rotationErrorDegrees(seen->rotation, t.rotation), 4.0) << t.name << " frame " << i;
            }
            EXPECT_LT(cv::norm(seen->translation - t.translation), 0.05 * cv::norm(t.translation))
                << t.name << " frame " << i;
        }
    }
    ASSERT_GT(eligible, 0);
    EXPECT_GE(found, c.minFoundShare * eligible) << found << " of " << eligible;
}

INSTANTIATE_TEST_SUITE_P(Paths, TrackedSequence,
                         ::testing::Values(MotionCase{Motion::Approach, 60, 84, 5.0, 0.95},
                                           MotionCase{Motion::Roll, 30, 50, 5.0, 0.95},
                                           MotionCase{Motion::Tilt, 20, 45, 5.0, 0.9},
                                           MotionCase{Motion::Occlusion, 20, 50, 5.0, 0.95, 0.05}),
                         [](const auto& info) { return std::string(synth::toString(info.param.motion)); });

// Without the worker, the same frames give the same results, to the last bit.
TEST(ImageTracker, DeterministicModeRepeatsItself) {
    SequenceOptions o;
    o.motion = Motion::Overview;
    o.frames = 90;
    o.seed = 1;
    SequenceGenerator g(shippedTargets(), o);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 16; ++i) frames.push_back(g.render(i, nullptr));
    auto run = [&] {
        auto tracker = shippedTracker(11);
        std::vector<TargetObservation> all;
        for (std::size_t i = 0; i < frames.size(); ++i)
            for (auto& t : tracker->process(frames[i], static_cast<double>(i) / 30.0, g.intrinsics()).targets) all.push_back(t);
        return all;
    };
    const auto a = run(), b = run();
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 40u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].state, b[i].state);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(a[i].corners[k], b[i].corners[k]);
        EXPECT_EQ(a[i].translation, b[i].translation);
    }
}

// Posters in the panels' own style, and other pictures, are never taken for a panel.
TEST(ImageTracker, ReportsNothingOnDistractors) {
    SequenceOptions o;
    o.motion = Motion::Distractors;
    o.frames = 20;
    for (unsigned seed : {1u, 2u}) {
        o.seed = seed;
        SequenceGenerator g(shippedTargets(), o);
        ASSERT_TRUE(g.ok());
        auto tracker = shippedTracker(11);
        for (int i = 0; i < o.frames; ++i) {
            TruthFrame truth;
            cv::Mat frame = g.render(i, &truth);
            FrameResult r = tracker->process(frame, i / o.fps, g.intrinsics());
            for (auto& t : r.targets) ADD_FAILURE() << "seed " << seed << " frame " << i << ": " << t.name << " reported";
        }
    }
}

// Panels that run out of the frame (half to four fifths of them in view) are found where
// they are, though only part of their features show: while the camera turns above another
// panel, and while it orbits one, where a wrong fit of a few features of a panel mostly out
// of view must not replace the place the camera's motion carries it to.
TEST(ImageTracker, FindsPanelsCutByTheFrameEdge) {
    struct Case {
        Motion motion;
        unsigned seed;
        int frames;
    };
    int cut = 0, found = 0;
    for (const Case c : {Case{Motion::Roll, 2, 90}, Case{Motion::Tilt, 1, 45}}) {
        SequenceOptions o;
        o.motion = c.motion;
        o.frames = 90;
        o.seed = c.seed;
        SequenceGenerator g(shippedTargets(), o);
        ASSERT_TRUE(g.ok()) << g.error();
        auto tracker = shippedTracker(11);
        for (int i = 0; i < c.frames; ++i) {
            TruthFrame truth;
            cv::Mat frame = g.render(i, &truth);
            FrameResult r = tracker->process(frame, i / o.fps, g.intrinsics());
            for (auto& seen : r.targets) {
                if (seen.state == TargetState::Extrapolated) continue;
                const TruthTarget* t = truthFor(truth, seen.name);
                ASSERT_NE(t, nullptr) << toString(c.motion) << " frame " << i << ": " << seen.name << " not in view";
                EXPECT_LT(meanCornerError(seen.corners, t->corners), 25.0)
                    << toString(c.motion) << " frame " << i << ": " << seen.name;
            }
            for (auto& t : truth.targets) {
                if (t.inView < 0.5 || t.inView > 0.8 || t.occluded >= 0.05 || t.frameShare < 0.03) continue;
                ++cut;
                const TargetObservation* seen = observed(r, t.name);
                found += seen && meanCornerError(seen->corners, t.corners) < 25.0;
            }
        }
    }
    ASSERT_GE(cut, 30);
    EXPECT_GE(found, 0.8 * cut) << found << " of " << cut;
}

// A still camera gives a still overlay.
TEST(ImageTracker, StillCameraGivesStillCorners) {
    SequenceOptions o;
    o.motion = Motion::Still;
    o.frames = 20;
    SequenceGenerator g(shippedTargets(), o);
    auto tracker = shippedTracker(11);
    std::map<std::string, std::array<cv::Point2f, 4>> last;
    std::vector<double> motion;
    for (int i = 0; i < o.frames; ++i) {
        FrameResult r = tracker->process(g.render(i, nullptr), i / o.fps, g.intrinsics());
        for (auto& t : r.targets) {
            if (last.count(t.name)) motion.push_back(meanCornerError(last[t.name], t.corners));
            last[t.name] = t.corners;
        }
    }
    ASSERT_GT(motion.size(), 10u);
    std::sort(motion.begin(), motion.end());
    EXPECT_LT(motion[motion.size() / 2], 0.5);
    EXPECT_LT(motion.back(), 2.0);
}

// A panel that leaves the view while the table is still seen keeps its place, carried by
// the camera's motion, and is reported as extrapolated.
TEST(ImageTracker, LostPanelIsCarriedByTheCameraMotion) {
    SequenceOptions o;
    o.motion = Motion::Pan;
    o.frames = 90;
    o.seed = 1;
    SequenceGenerator g(shippedTargets(), o);
    auto tracker = shippedTracker(11);
    int extrapolated = 0;
    for (int i = 0; i < o.frames; ++i) {
        TruthFrame truth;
        FrameResult r = tracker->process(g.render(i, &truth), i / o.fps, g.intrinsics());
        for (auto& t : r.targets) {
            if (t.state != TargetState::Extrapolated) continue;
            const TruthTarget* where = truthFor(truth, t.name);
            if (!where) continue;  // behind the camera's view: the truth has no corners for it
            ++extrapolated;
            EXPECT_LT(meanCornerError(t.corners, where->corners), 25.0) << t.name << " frame " << i;
        }
    }
    EXPECT_GT(extrapolated, 5);
}

// At most the configured number of targets is reported, and the limit can change.
TEST(ImageTracker, HonoursMaxSimultaneous) {
    SequenceOptions o;
    o.motion = Motion::Far;
    o.frames = 8;
    o.seed = 2;
    o.effects = false;
    SequenceGenerator g(shippedTargets(), o);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < o.frames; ++i) frames.push_back(g.render(i, nullptr));

    auto most = [&](ImageTracker& t, int from, int to) {
        std::size_t n = 0;
        for (int i = from; i < to; ++i) n = std::max(n, t.process(frames[i], i / o.fps, g.intrinsics()).targets.size());
        return n;
    };
    auto many = shippedTracker(11);
    EXPECT_GT(most(*many, 0, o.frames), 2u);
    auto two = shippedTracker(2);
    EXPECT_EQ(most(*two, 0, 4), 2u);
    two->setMaxSimultaneous(1);
    EXPECT_EQ(most(*two, 4, o.frames), 1u);
}

// With detection on the worker, process() still finds the panel after a few frames.
TEST(ImageTracker, BackgroundDetectionFindsThePanel) {
    SequenceOptions o;
    o.motion = Motion::Still;
    o.frames = 1;
    SequenceGenerator g(shippedTargets(), o);
    cv::Mat frame = g.render(0, nullptr);
    auto tracker = shippedTracker(4, true);
    bool found = false;
    for (int i = 0; i < 200 && !found; ++i) {
        FrameResult r = tracker->process(frame, i / 30.0, g.intrinsics());
        found = !r.targets.empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(found);
}

// A camera that changes its frame size mid-stream (another device, another mode) restarts
// tracking at the new size, with a search on the worker under way or not.
TEST(ImageTracker, FrameSizeChangeRestartsTracking) {
    SequenceOptions o;
    o.motion = Motion::Still;
    o.frames = 1;
    SequenceGenerator g(shippedTargets(), o);
    cv::Mat big = g.render(0, nullptr), small;
    cv::resize(big, small, cv::Size(), 0.75, 0.75, cv::INTER_AREA);
    const Intrinsics K = Intrinsics::fromFieldOfView(small.cols, small.rows);
    for (bool background : {false, true}) {
        auto tracker = shippedTracker(4, background);
        bool foundSmall = false;
        for (int i = 0; i < 120 && !foundSmall; ++i) {
            const bool useBig = (i / 3) % 2 == 0 && i < 60;
            FrameResult r = tracker->process(useBig ? big : small, i / 30.0, useBig ? g.intrinsics() : K);
            if (!useBig) foundSmall = !r.targets.empty();
            if (background) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(foundSmall) << (background ? "background" : "deterministic");
    }
}

TEST(ImageTracker, UnusableFramesGiveEmptyResults) {
    auto tracker = shippedTracker(2);
    const Intrinsics K = Intrinsics::fromFieldOfView(640, 480);
    for (const cv::Mat& bad : {cv::Mat(), cv::Mat(480, 640, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5)),
                               cv::Mat(480, 640, CV_8UC2, cv::Scalar(1, 2))})
        EXPECT_TRUE(tracker->process(bad, 0, K).targets.empty());
    EXPECT_TRUE(tracker->process(cv::Mat(4, 4, CV_8UC1, cv::Scalar(9)), 0, K).targets.empty());
}

TEST(ImageTracker, IntrinsicsFromFieldOfView) {
    Intrinsics k = Intrinsics::fromFieldOfView(640, 480, 60);
    EXPECT_NEAR(k.fx, 320 / std::tan(CV_PI / 6), 1e-9);
    EXPECT_EQ(k.fx, k.fy);
    EXPECT_EQ(k.cx, 320);
    EXPECT_EQ(k.cy, 240);
}

}  // namespace
}  // namespace zk::vision::test
