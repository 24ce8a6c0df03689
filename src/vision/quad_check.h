#pragma once
// Geometric sanity of a target's projected outline: what a real printed rectangle seen by a
// camera can look like, so that a chance homography is never reported as a target.

#include <array>

#include <opencv2/core.hpp>

namespace zk::vision {

// True when the quad (TL, TR, BR, BL) is convex with the reference's orientation (not a
// mirror image), covers at least minArea pixels, lies mostly near the frame, and its sides
// are not squeezed beyond what a tilt of about 80 degrees gives.
bool plausibleQuad(const std::array<cv::Point2f, 4>& quad, cv::Size frame, double minArea);

std::array<cv::Point2f, 4> projectCorners(const cv::Matx33d& H, const std::array<cv::Point2f, 4>& corners);

double quadArea(const std::array<cv::Point2f, 4>& quad);

}  // namespace zk::vision
