#include "vision/features.h"

#include <algorithm>
#include <numeric>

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
// busy corner of the image does not take every feature; returns the positions of the kept
// ones in `keypoints`, strongest first (all of them, in their order, when few enough).
std::vector<int> spreadPositions(const std::vector<cv::KeyPoint>& keypoints, cv::Size size, int maxCount, int cells) {
    std::vector<int> order(keypoints.size());
    std::iota(order.begin(), order.end(), 0);
    if (static_cast<int>(keypoints.size()) <= maxCount) return order;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keypoints[a].response > keypoints[b].response; });
    const int perCell = std::max(1, maxCount / (cells * cells) + 1);
    std::vector<int> used(static_cast<std::size_t>(cells * cells), 0);
    std::vector<int> kept, rest;
    for (int i : order) {
        const cv::KeyPoint& k = keypoints[static_cast<std::size_t>(i)];
        int cx = std::clamp(static_cast<int>(k.pt.x * cells / std::max(1, size.width)), 0, cells - 1);
        int cy = std::clamp(static_cast<int>(k.pt.y * cells / std::max(1, size.height)), 0, cells - 1);
        int& n = used[static_cast<std::size_t>(cy * cells + cx)];
        if (n < perCell) {
            ++n;
            kept.push_back(i);
        } else {
            rest.push_back(i);
        }
    }
    for (int i : rest) {
        if (static_cast<int>(kept.size()) >= maxCount) break;
        kept.push_back(i);
    }
    if (static_cast<int>(kept.size()) > maxCount) kept.resize(static_cast<std::size_t>(maxCount));
    return kept;
}

std::vector<cv::KeyPoint> spread(const std::vector<cv::KeyPoint>& keypoints, cv::Size size, int maxCount, int cells) {
    std::vector<cv::KeyPoint> kept;
    for (int i : spreadPositions(keypoints, size, maxCount, cells)) kept.push_back(keypoints[static_cast<std::size_t>(i)]);
    return kept;
}

}  // namespace

namespace {

// The reference image at its working size, and the factor back to its own pixels.
cv::Mat workingImage(const cv::Mat& grey, double* scaleBack) {
    const double scale = static_cast<double>(std::max(grey.cols, grey.rows)) / kReferenceWorkingSide;
    cv::Mat work;
    if (scale > 1.0)
        cv::resize(grey, work, cv::Size(), 1.0 / scale, 1.0 / scale, cv::INTER_AREA);
    else
        work = grey;
    *scaleBack = scale > 1.0 ? scale : 1.0;
    return work;
}

Features workingFeatures(const cv::Mat& work, double scaleBack, int maxCount) {
    auto orb = cv::ORB::create(4000, 1.25f, 10, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10);
    std::vector<cv::KeyPoint> keypoints;
    orb->detect(work, keypoints);
    keypoints = spread(keypoints, work.size(), maxCount, 8);
    cv::Mat descriptors;
    orb->compute(work, keypoints, descriptors);
    return fromKeypoints(keypoints, descriptors, scaleBack);
}

}  // namespace

Features referenceFeatures(const cv::Mat& grey) {
    double back = 1.0;
    const cv::Mat work = workingImage(grey, &back);
    return workingFeatures(work, back, 1200);
}

Features motionBlurredReferenceFeatures(const cv::Mat& grey) {
    double back = 1.0;
    const cv::Mat work = workingImage(grey, &back);
    const int length = std::max(3, static_cast<int>(std::lround(0.09 * std::max(work.cols, work.rows)))) | 1;
    Features all;
    for (const double degrees : {0.0, 90.0, 45.0, 135.0}) {
        // A line of `length` pixels through the kernel's centre, evenly weighted: the smear of
        // a camera moving steadily during the exposure.
        cv::Mat kernel = cv::Mat::zeros(length, length, CV_32F);
        const double a = degrees * CV_PI / 180.0, c = (length - 1) * 0.5;
        const cv::Point from(static_cast<int>(std::lround(c - c * std::cos(a))), static_cast<int>(std::lround(c - c * std::sin(a))));
        const cv::Point to(static_cast<int>(std::lround(c + c * std::cos(a))), static_cast<int>(std::lround(c + c * std::sin(a))));
        cv::line(kernel, from, to, cv::Scalar(1.0), 1, cv::LINE_AA);
        kernel /= cv::sum(kernel)[0];
        cv::Mat smeared;
        cv::filter2D(work, smeared, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        appendFeatures(all, workingFeatures(smeared, back, 150));
    }
    return all;
}

void appendFeatures(Features& to, const Features& more) {
    to.points.insert(to.points.end(), more.points.begin(), more.points.end());
    to.sizes.insert(to.sizes.end(), more.sizes.begin(), more.sizes.end());
    if (to.descriptors.empty())
        to.descriptors = more.descriptors.clone();
    else if (!more.descriptors.empty())
        cv::vconcat(to.descriptors, more.descriptors, to.descriptors);
}

Features frameFeatures(const cv::Mat& grey, int maxFeatures) {
    // Every keypoint is described in the same pass over the image pyramid that finds them, and
    // the spread-out ones are picked afterwards: the same keypoints and descriptors, in the
    // same order (ORB describes given keypoints level by level), as describing only the picked
    // ones, which built and blurred the pyramid a second time and cost more on a camera frame.
    auto orb = cv::ORB::create(maxFeatures * 2, 1.25f, 4, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10);
    std::vector<cv::KeyPoint> all;
    cv::Mat allDescriptors;
    orb->detectAndCompute(grey, cv::noArray(), all, allDescriptors);
    std::vector<int> picked = spreadPositions(all, grey.size(), maxFeatures, 8);
    std::stable_sort(picked.begin(), picked.end(), [&](int a, int b) {
        return all[static_cast<std::size_t>(a)].octave < all[static_cast<std::size_t>(b)].octave;
    });
    std::vector<cv::KeyPoint> keypoints;
    keypoints.reserve(picked.size());
    cv::Mat descriptors(static_cast<int>(picked.size()), allDescriptors.cols, allDescriptors.type());
    for (std::size_t j = 0; j < picked.size(); ++j) {
        keypoints.push_back(all[static_cast<std::size_t>(picked[j])]);
        allDescriptors.row(picked[j]).copyTo(descriptors.row(static_cast<int>(j)));
    }
    return fromKeypoints(keypoints, descriptors, 1.0);
}

}  // namespace zk::vision
