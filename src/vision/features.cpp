#include "vision/features.h"

#include <algorithm>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace zk::vision {

namespace {

Features fromKeypoints(const std::vector<cv::KeyPoint>& keypoints, const cv::Mat& descriptors, double scale) {
    Features f;
    f.points.reserve(keypoints.size());
    f.sizes.reserve(keypoints.size());
    for (auto& k : keypoints) {
        f.points.emplace_back(static_cast<float>((k.pt.x + 0.5) * scale - 0.5), static_cast<float>((k.pt.y + 0.5) * scale - 0.5));
        f.sizes.push_back(static_cast<float>(k.size * scale));
    }
    f.descriptors = descriptors;
    return f;
}

// Keeps the strongest keypoints while spreading them over a grid of cells, so that one
// busy corner of the image does not take every feature.
std::vector<cv::KeyPoint> spread(std::vector<cv::KeyPoint> keypoints, cv::Size size, int maxCount, int cells) {
    if (static_cast<int>(keypoints.size()) <= maxCount) return keypoints;
    std::sort(keypoints.begin(), keypoints.end(), [](auto& a, auto& b) { return a.response > b.response; });
    const int perCell = std::max(1, maxCount / (cells * cells) + 1);
    std::vector<int> used(static_cast<std::size_t>(cells * cells), 0);
    std::vector<cv::KeyPoint> kept, rest;
    for (auto& k : keypoints) {
        int cx = std::clamp(static_cast<int>(k.pt.x * cells / std::max(1, size.width)), 0, cells - 1);
        int cy = std::clamp(static_cast<int>(k.pt.y * cells / std::max(1, size.height)), 0, cells - 1);
        int& n = used[static_cast<std::size_t>(cy * cells + cx)];
        if (n < perCell) {
            ++n;
            kept.push_back(k);
        } else {
            rest.push_back(k);
        }
    }
    for (auto& k : rest) {
        if (static_cast<int>(kept.size()) >= maxCount) break;
        kept.push_back(k);
    }
    if (static_cast<int>(kept.size()) > maxCount) kept.resize(static_cast<std::size_t>(maxCount));
    return kept;
}

}  // namespace

Features referenceFeatures(const cv::Mat& grey) {
    const double scale = static_cast<double>(std::max(grey.cols, grey.rows)) / kReferenceWorkingSide;
    cv::Mat work;
    if (scale > 1.0)
        cv::resize(grey, work, cv::Size(), 1.0 / scale, 1.0 / scale, cv::INTER_AREA);
    else
        work = grey;
    const double s = scale > 1.0 ? scale : 1.0;
    auto orb = cv::ORB::create(4000, 1.25f, 10, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10);
    std::vector<cv::KeyPoint> keypoints;
    orb->detect(work, keypoints);
    keypoints = spread(std::move(keypoints), work.size(), 1200, 8);
    cv::Mat descriptors;
    orb->compute(work, keypoints, descriptors);
    return fromKeypoints(keypoints, descriptors, s);
}

Features frameFeatures(const cv::Mat& grey, int maxFeatures) {
    auto orb = cv::ORB::create(maxFeatures * 2, 1.25f, 4, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10);
    std::vector<cv::KeyPoint> keypoints;
    orb->detect(grey, keypoints);
    keypoints = spread(std::move(keypoints), grey.size(), maxFeatures, 8);
    cv::Mat descriptors;
    orb->compute(grey, keypoints, descriptors);
    return fromKeypoints(keypoints, descriptors, 1.0);
}

}  // namespace zk::vision
