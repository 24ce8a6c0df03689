/*
 * Loads the shipped data sets as target specs, builds an ImageTracker that already holds them, and
 * measures how far apart two sets of four corners lie.
 */
#pragma once
// What the vision tests share: the shipped targets and a deterministic tracker over them.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "vision/image_tracker.h"
#include "vision/synth/data_sets.h"

namespace zk::vision::test {

inline std::vector<TargetSpec> shippedTargets() {
    std::vector<TargetSpec> specs;
    std::string error;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a
    // failure the caller still gets the list.
    EXPECT_TRUE(synth::readDataSets(zk::test::sourceDir() / "data" / "datasets", synth::shippedDataSets(), &specs, &error))
        << error;
    return specs;
}

inline std::unique_ptr<ImageTracker> shippedTracker(int maxSimultaneous, bool background = false,
                                                    const std::filesystem::path& cache = {}) {
    ImageTracker::Options o;
    o.maxSimultaneous = maxSimultaneous;
    o.backgroundDetection = background;
    o.cacheDir = cache;
    auto tracker = std::make_unique<ImageTracker>(o);
    std::string error;
    EXPECT_TRUE(tracker->addTargets(shippedTargets(), &error)) << error;
    return tracker;
}

// Corners are paired by index, so both arrays must list them in the same order. Distances of 0, 0,
// 0 and 4 give 1.
inline double meanCornerError(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b) {
    double e = 0;
    for (int i = 0; i < 4; ++i) e += cv::norm(a[i] - b[i]);
    return e / 4;
}

}  // namespace zk::vision::test
