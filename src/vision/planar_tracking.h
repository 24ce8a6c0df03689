#pragma once
// Frame-to-frame following of a found target (pyramidal Lucas-Kanade on corners inside its
// outline, forward-backward checked, a RANSAC homography from the reference) and the
// camera's own motion from the whole scene, which carries lost targets (extended tracking).

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "vision/target_database.h"

namespace zk::vision {

struct Pyramid {
    std::vector<cv::Mat> levels;  // as cv::buildOpticalFlowPyramid gives them
    cv::Mat grey;
    bool empty() const { return grey.empty(); }
};
Pyramid buildPyramid(const cv::Mat& grey);

struct FollowedTarget {
    cv::Matx33d homography;               // reference pixels -> frame pixels
    std::vector<cv::Point2f> reference;   // the points followed, reference pixels
    std::vector<cv::Point2f> frame;       // and where they are in the newest frame
    int seeded = 0;                       // how many points the last seeding gave
    cv::Point2f motion;                   // how far its centre moved since the previous frame
};

// New points to follow: corners of the frame inside the target's outline (their reference
// positions through the homography), plus the given correspondences.
void seedPoints(FollowedTarget& t, const CompiledTarget& target, const cv::Mat& grey,
                const std::vector<cv::Point2f>& extraReference = {}, const std::vector<cv::Point2f>& extraFrame = {});

// Follows the points from `from` to `to` and updates the homography; false when the target
// can no longer be followed (too few points agree, or the outline became implausible).
bool followTarget(FollowedTarget& t, const CompiledTarget& target, const Pyramid& from, const Pyramid& to);

// Corrects the drift of frame-to-frame following: the reference image, drawn into the
// frame through the current homography (at a matching resolution, with the frame's
// brightness), is aligned point by point with the frame, and the homography is fitted to
// those absolute correspondences. False (the homography unchanged) when too few agree.
bool alignToReference(FollowedTarget& t, const CompiledTarget& target, const Pyramid& to);

// The homography that maps points of the previous frame to the newest one, from corners
// spread over the whole scene; nothing when the scene cannot be followed. `scene` holds the
// corners followed so far (in `from`); they are kept up to date and found afresh only when
// too few are left.
std::optional<cv::Matx33d> estimateCameraMotion(const Pyramid& from, const Pyramid& to, std::vector<cv::Point2f>& scene);

}  // namespace zk::vision
