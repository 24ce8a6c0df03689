#include "vision/target_rating.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "vision/features.h"
#include "vision/hamming_matcher.h"

namespace zk::vision {

namespace {

std::string percent(double share) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f %%", 100.0 * share);
    return buffer;
}

}  // namespace

// Four measures, each 0..1, multiplied into the score so that one fatal weakness (no
// features, all features on one spot, a pattern that repeats) rates low on its own:
// - features: how many distinct corners the compiled target has;
// - spread: the share of a 6x6 grid of cells that hold features;
// - distinctness: the share of features whose nearest other feature of the same image is
//   clearly different (a repeated pattern makes features match each other);
// - contrast: the standard deviation of the grey levels.
TargetRating rateTarget(const cv::Mat& image) {
    TargetRating rating;
    if (image.empty()) {
        rating.reasons.push_back("the image is empty");
        return rating;
    }
    cv::Mat grey;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else if (image.channels() == 4)
        cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    else
        grey = image;
    if (grey.depth() != CV_8U) grey.convertTo(grey, CV_8U);

    const Features f = referenceFeatures(grey);
    const double featureScore = std::clamp((f.size() - 60.0) / (600.0 - 60.0), 0.0, 1.0);

    constexpr int cells = 6;
    std::vector<int> count(cells * cells, 0);
    for (auto& p : f.points) {
        int cx = std::clamp(static_cast<int>(p.x * cells / grey.cols), 0, cells - 1);
        int cy = std::clamp(static_cast<int>(p.y * cells / grey.rows), 0, cells - 1);
        ++count[static_cast<std::size_t>(cy * cells + cx)];
    }
    const double covered = static_cast<double>(std::count_if(count.begin(), count.end(), [](int n) { return n >= 3; })) /
                           (cells * cells);
    const double spreadScore = std::clamp((covered - 0.2) / (0.75 - 0.2), 0.0, 1.0);

    // Distinctness: match the image's features against themselves; a feature whose best
    // match elsewhere in the image is near-identical is ambiguous for recognition.
    int ambiguous = 0;
    if (f.size() > 1) {
        HammingIndex index;
        std::vector<int> group(static_cast<std::size_t>(f.size()));
        for (int i = 0; i < f.size(); ++i) group[static_cast<std::size_t>(i)] = i;  // every row its own point
        index.build(f.descriptors, group, f.points, f.sizes);
        for (int i = 0; i < f.size(); ++i) {
            int nearest = 256;
            for (int j = 0; j < f.size(); ++j) {
                if (i == j) continue;
                if (cv::norm(f.points[static_cast<std::size_t>(i)] - f.points[static_cast<std::size_t>(j)]) <
                    f.sizes[static_cast<std::size_t>(i)])
                    continue;  // the same corner at another scale
                nearest = std::min(nearest, hammingDistance(f.descriptors.ptr(i), f.descriptors.ptr(j)));
            }
            if (nearest < 40) ++ambiguous;
        }
    }
    const double ambiguousShare = f.size() > 0 ? static_cast<double>(ambiguous) / f.size() : 1.0;
    const double distinctScore = std::clamp((0.8 - ambiguousShare) / 0.4, 0.0, 1.0);

    cv::Scalar mean, deviation;
    cv::meanStdDev(grey, mean, deviation);
    const double contrastScore = std::clamp((deviation[0] - 10.0) / (50.0 - 10.0), 0.0, 1.0);

    const double score = 100.0 * std::pow(featureScore * spreadScore * distinctScore * contrastScore, 0.5);
    rating.score = static_cast<int>(std::lround(std::clamp(score, 0.0, 100.0)));

    struct Part {
        double value;
        std::string weak, good;
    };
    std::vector<Part> parts = {
        {featureScore, "few features (" + std::to_string(f.size()) + "): add detail with sharp corners",
         std::to_string(f.size()) + " features"},
        {spreadScore, "features cover only " + percent(covered) + " of the image: fill the empty areas",
         "features spread over " + percent(covered) + " of the image"},
        {distinctScore, percent(ambiguousShare) + " of the features repeat elsewhere in the image: avoid repeated patterns",
         "features mostly distinct (" + percent(ambiguousShare) + " look alike)"},
        {contrastScore, "low contrast (grey-level deviation " + std::to_string(static_cast<int>(deviation[0])) + ")",
         "good contrast"},
    };
    std::stable_sort(parts.begin(), parts.end(), [](auto& a, auto& b) { return a.value < b.value; });
    for (auto& p : parts) rating.reasons.push_back(p.value < 0.8 ? p.weak : p.good);
    return rating;
}

}  // namespace zk::vision
