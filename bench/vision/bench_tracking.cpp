// Per-frame cost of the image tracker against an ORB baseline (OpenCV ORB on every frame, a
// popcount matcher with a ratio test, a RANSAC homography per target), on generated
// 640x480 sequences with every shipped target loaded. The two run interleaved
// (A, B, A, B ...) over the same frames so that a busy machine affects both alike; costs are
// the calling thread's CPU time. It ends with lines
//   RESULT <name> ratio=<ours/baseline> target=<target>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "vision/hamming_matcher.h"
#include "vision/image_file.h"
#include "vision/image_tracker.h"
#include "vision/synth/data_sets.h"
#include "vision/synth/scorer.h"
#include "vision/synth/sequence_generator.h"

namespace {

using namespace zk::vision;

// Only differences between two readings mean anything, as the count starts with the thread. Time
// asleep and work done on other threads don't show: 2 s and 500000000 ns read as 2500 ms.
double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Reads the data sets from disk on each call and ends the program on failure, so callers need no
// error path. Call it outside timed sections.
std::vector<TargetSpec> targets() {
    std::vector<TargetSpec> specs;
    std::string error;
    if (!synth::readDataSets(std::string(ZARVIK_SOURCE_DIR) + "/data/datasets", synth::shippedDataSets(), &specs, &error)) {
        std::fprintf(stderr, "bench_tracking: %s\n", error.c_str());
        std::exit(1);
    }
    return specs;
}

struct Sequence {
    std::string name;
    std::vector<cv::Mat> frames;
    Intrinsics intrinsics;
};

// Renders frames `from` up to but not including `to`, within a sequence whose length is set to 90
// whatever the range. The frames are kept in memory, so drawing them never enters a timing.
Sequence render(const std::string& name, synth::Motion motion, unsigned seed, int from, int to) {
    synth::SequenceOptions o;
    o.motion = motion;
    o.seed = seed;
    o.frames = 90;
    synth::SequenceGenerator g(targets(), o);
    Sequence s{name, {}, g.intrinsics()};
    for (int i = from; i < to; ++i) s.frames.push_back(g.render(i, nullptr));
    return s;
}

// The baseline: what a plain ORB pipeline does on every frame.
class OrbBaseline {
public:
    // Puts the descriptors of all targets into one index, row after row in target order. `group`,
    // `position` and `size` get one entry per row, and `process` relies on that order to turn a
    // row back into a target's keypoint.
    OrbBaseline() : orb_(cv::ORB::create(1000)) {
        cv::Mat rows;
        std::vector<int> group;
        std::vector<cv::Point2f> position;
        std::vector<float> size;
        for (auto& spec : targets()) {
            cv::Mat grey = zk::vision::readImageFile(spec.image, zk::vision::ImageColour::Grey, nullptr);
            std::vector<cv::KeyPoint> kp;
            cv::Mat d;
            orb_->detectAndCompute(grey, cv::noArray(), kp, d);
            for (auto& k : kp) {
                // The target's own entry is pushed onto `points_` after this loop, so the size
                // here is its index. Pushing it earlier would shift each group by one.
                group.push_back(static_cast<int>(points_.size()));
                position.push_back(k.pt);
                size.push_back(1e-3f);  // every row its own point
            }
            rows.push_back(d);
            points_.push_back({});
            for (auto& k : kp) points_.back().push_back(k.pt);
        }
        // Exhaustive popcount search, as the baseline is specified.
        index_.build(rows, group, position, size);
        // Running totals of keypoints, with one entry more than there are targets. Targets with
        // 1000, 800 and 900 keypoints give 0, 1000, 1800, 2700.
        offsets_.push_back(0);
        for (auto& p : points_) offsets_.push_back(offsets_.back() + static_cast<int>(p.size()));
    }
    // Returns how many targets were found in the frame. It carries nothing over from earlier
    // frames, so one instance can serve every round.
    int process(const cv::Mat& frame) {
        cv::Mat grey;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        std::vector<cv::KeyPoint> kp;
        cv::Mat d;
        orb_->detectAndCompute(grey, cv::noArray(), kp, d);
        auto matches = index_.matchExhaustive(d, 0.8, 70);
        std::map<int, std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>>> byTarget;
        for (auto& m : matches) {
            const int g = index_.group(m.train);
            // Row number minus the target's first row gives the keypoint: with first rows 0, 1000
            // and 1800, row 1850 in group 2 is point 50 of the third target. The frame point is
            // pushed right after it, so both lists stay paired by index.
            byTarget[g].first.push_back(points_[static_cast<std::size_t>(g)][static_cast<std::size_t>(m.train - offsets_[static_cast<std::size_t>(g)])]);
            byTarget[g].second.push_back(kp[static_cast<std::size_t>(m.query)].pt);
        }
        int found = 0;
        for (auto& [g, pairs] : byTarget) {
            // Fewer than 12 pairs can't yield the 12 inliers asked for below, so skipping them
            // saves the RANSAC run without changing the count.
            if (pairs.first.size() < 12) continue;
            std::vector<unsigned char> mask;
            // Maps target image points to frame points; a pair is an inlier within 4 pixels, with
            // at most 2000 iterations. The result can be empty when no model fits, hence the check
            // before counting.
            cv::Mat H = cv::findHomography(pairs.first, pairs.second, cv::RANSAC, 4.0, mask, 2000, 0.999);
            if (!H.empty() && cv::countNonZero(mask) >= 12) ++found;
        }
        return found;
    }

private:
    cv::Ptr<cv::ORB> orb_;
    HammingIndex index_;
    // Keypoint positions in target image pixels; the outer index is the group number.
    std::vector<std::vector<cv::Point2f>> points_;
    std::vector<int> offsets_;
};

struct Costs {
    std::vector<double> perFrame;      // every frame of every round
    std::vector<double> roundMedians;  // the median of each round
    // Five rounds of 90 frames leave 450 entries in `perFrame` and 5 in `roundMedians`; the second
    // shows how much the rounds differ.
    void addRound(const std::vector<double>& round) {
        perFrame.insert(perFrame.end(), round.begin(), round.end());
        roundMedians.push_back(synth::percentile(round, 0.5));
    }
};

// Makes a new tracker per call, so each round starts with no tracking state and its first frames
// count too. Loading the targets is not timed. `mostTracked` may be null; otherwise it is only
// ever raised, so it holds the maximum over several calls.
std::vector<double> runOurs(const Sequence& s, int maxSimultaneous, bool background, std::size_t* mostTracked) {
    ImageTracker::Options o;
    o.maxSimultaneous = maxSimultaneous;
    o.backgroundDetection = background;
    ImageTracker tracker(o);
    std::string error;
    tracker.addTargets(targets(), &error);
    std::vector<double> ms;
    auto next = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        // The deadline advances by a fixed step from the start, not from the current time, so one
        // slow frame doesn't delay all later ones. A deadline already past returns at once.
        if (background) {
            // Frames at the camera's pace, so the search on the worker sees what a camera gives.
            next += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(next);
        }
        const double t0 = threadMs();
        // Timestamps come from the frame number at 30 per second, not from the clock, so unpaced
        // runs hand the tracker the same times however fast they go.
        FrameResult r = tracker.process(s.frames[i], static_cast<double>(i) / 30.0, s.intrinsics);
        ms.push_back(threadMs() - t0);
        if (mostTracked) *mostTracked = std::max(*mostTracked, r.targets.size());
    }
    return ms;
}

std::vector<double> runBaseline(const Sequence& s, OrbBaseline& baseline) {
    std::vector<double> ms;
    for (auto& f : s.frames) {
        const double t0 = threadMs();
        benchmark::DoNotOptimize(baseline.process(f));
        ms.push_back(threadMs() - t0);
    }
    return ms;
}

// Needs at least one round: the minimum and maximum are dereferenced without an empty check.
void print(const char* label, const Costs& c) {
    std::printf("  %-34s per frame p50 %6.2f ms  p99 %6.2f ms | round medians min %.2f median %.2f max %.2f ms\n", label,
                synth::percentile(c.perFrame, 0.5), synth::percentile(c.perFrame, 0.99),
                *std::min_element(c.roundMedians.begin(), c.roundMedians.end()), synth::percentile(c.roundMedians, 0.5),
                *std::max_element(c.roundMedians.begin(), c.roundMedians.end()));
}

// Google Benchmark entries for the single pieces, run before the interleaved comparison.
void BM_OrbBaselineFrame(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the rendering and index building then happen once, outside the timed loop.
    // The ten frames are cycled.
    static Sequence s = render("six", synth::Motion::Overview, 1, 30, 40);
    static OrbBaseline baseline;
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(baseline.process(s.frames[i++ % s.frames.size()]));
}
BENCHMARK(BM_OrbBaselineFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Also keeps OpenCV's work on the calling thread, the only one `threadMs` measures.
    cv::setNumThreads(1);  // one core
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();

    // Six panels in view at once, the camera high over the table.
    const Sequence six = render("six panels in view", synth::Motion::Overview, 1, 0, 90);
    const Sequence approach = render("approach", synth::Motion::Approach, 1, 0, 90);
    OrbBaseline baseline;
    constexpr int kRounds = 5;
    Costs ours6, oursScan, oursBackground, base6, baseApproach, oursApproach;
    std::size_t most = 0;
    for (int r = 0; r < kRounds; ++r) {
        // Only this configuration feeds `most`, so the runs allowing 11 targets don't affect the
        // printed maximum.
        ours6.addRound(runOurs(six, 6, false, &most));
        base6.addRound(runBaseline(six, baseline));
        oursApproach.addRound(runOurs(approach, 6, false, nullptr));
        baseApproach.addRound(runBaseline(approach, baseline));
        oursScan.addRound(runOurs(six, 11, false, nullptr));
        // The worker's CPU time is not in this figure, which shows what the calling thread pays.
        oursBackground.addRound(runOurs(six, 11, true, nullptr));
    }
    std::printf("\nInterleaved over %d rounds, 640x480, %zu targets loaded, one thread (CPU time of the calling thread)\n",
                kRounds, targets().size());
    std::printf("%s (%zu frames; at most %zu targets reported at once):\n", six.name.c_str(), six.frames.size(), most);
    print("ours, 6 at once, deterministic", ours6);
    print("ours, up to 11, deterministic", oursScan);
    print("ours, up to 11, background search", oursBackground);
    print("ORB baseline, detection every frame", base6);
    std::printf("%s (%zu frames):\n", approach.name.c_str(), approach.frames.size());
    print("ours, 6 at once, deterministic", oursApproach);
    print("ORB baseline, detection every frame", baseApproach);

    auto p = [](const Costs& c, double q) { return synth::percentile(c.perFrame, q); };
    struct Line {
        const char* name;
        // References to the `Costs` in `main`, which must outlive the table.
        const Costs& ours;
        const Costs& base;
        double q;
        const char* target;
    };
    const std::vector<Line> lines = {{"six_panels_p50", ours6, base6, 0.5, "8ms"},
                                     {"six_panels_p99", ours6, base6, 0.99, "16ms"},
                                     {"approach_p50", oursApproach, baseApproach, 0.5, "8ms"},
                                     {"approach_p99", oursApproach, baseApproach, 0.99, "16ms"}};
    for (auto& l : lines)
        std::printf("%s: ours %.2f ms, baseline %.2f ms (target: ours at most %s)\n", l.name, p(l.ours, l.q), p(l.base, l.q),
                    l.target);
    // Divides one percentile by the other, rather than taking a percentile of per-frame ratios: 6
    // ms against 12 ms gives 0.50. The target text is a limit in milliseconds on our own cost.
    for (auto& l : lines) std::printf("RESULT %s ratio=%.2f target=%s\n", l.name, p(l.ours, l.q) / p(l.base, l.q), l.target);
    benchmark::Shutdown();
    return 0;
}
