#pragma once
// Checks a found homography against the reference image's appearance: the frame seen
// through the homography must look like the target (normalised cross-correlation of small
// blurred versions, over the part that is inside the frame). It rejects look-alike images
// that share a layout, lettering or shapes with a target.

#include <opencv2/core.hpp>

#include "vision/target_database.h"

namespace zk::vision {

// The reference at the size the check compares at, kept with the compiled target.
cv::Mat appearanceTemplate(const cv::Mat& referenceGrey);

// -1..1; a low value (or too little of the target inside the frame) means not this target.
double appearanceScore(const cv::Mat& frameGrey, const cv::Matx33d& homography, const CompiledTarget& target);

constexpr double kMinAppearanceScore = 0.45;

}  // namespace zk::vision
