#pragma once
// How well a reference image can be recognised and tracked, 0..100, with the reasons.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zk::vision {

struct TargetRating {
    int score = 0;                     // 0..100
    std::vector<std::string> reasons;  // short sentences, the weak points first
};

TargetRating rateTarget(const cv::Mat& image);

}  // namespace zk::vision
