#pragma once
// The binary features shared by the compiled targets and the camera frames: oriented FAST
// corners with rotated BRIEF descriptors (32 bytes) over an image pyramid.

#include <vector>

#include <opencv2/core.hpp>

namespace zk::vision {

struct Features {
    std::vector<cv::Point2f> points;  // pixels of the image they were found in
    std::vector<float> sizes;         // the keypoint's diameter at its pyramid level, pixels
    cv::Mat descriptors;              // N x 32, CV_8U
    int size() const { return static_cast<int>(points.size()); }
};

// Features of a reference image, at enough scales that the target is found from about a
// tenth of the frame width up to the full frame. Points are in the image's own pixels.
Features referenceFeatures(const cv::Mat& grey);

// Features of the reference image smeared along a few directions as by a camera moving fast
// over it (a smear of about a tenth of the image's width), at the same scales; points are in
// the image's own pixels, as the sharp ones. kSmearedFeatureVersion names the smearing in the
// cache: bump it when the smears change.
Features motionBlurredReferenceFeatures(const cv::Mat& grey);
constexpr int kSmearedFeatureVersion = 1;
void appendFeatures(Features& to, const Features& more);

// Features of one camera frame (grey), spread over the frame.
Features frameFeatures(const cv::Mat& grey, int maxFeatures = 1000);

// The working width the reference image is compiled at (its longer side), and the format
// version of compiled features: bump it when the extraction above changes.
constexpr int kReferenceWorkingSide = 640;
constexpr int kFeatureFormatVersion = 1;

}  // namespace zk::vision
