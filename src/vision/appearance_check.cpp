/*
 * Scores how well a frame, warped back through a homography, matches a target's small blurred
 * template. appearanceTemplate makes that template, and appearanceScore gives the warped frame the
 * same size and blur before correlating the two.
 */
#include "vision/appearance_check.h"

#include <opencv2/imgproc.hpp>

namespace zk::vision {

namespace {
const cv::Size kTemplateSize(64, 48);
}

cv::Mat appearanceTemplate(const cv::Mat& referenceGrey) {
    cv::Mat small;
    cv::resize(referenceGrey, small, kTemplateSize, 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(small, small, cv::Size(3, 3), 0.8);
    cv::Mat f;
    small.convertTo(f, CV_32F);
    return f;
}

double appearanceScore(const cv::Mat& frameGrey, const cv::Matx33d& H, const CompiledTarget& target) {
    // Without a template there is nothing to compare, so the target passes with the top score.
    if (target.appearance.empty()) return 1.0;
    const cv::Size ts = target.appearance.size();
    // Template pixel (centre convention) -> reference pixel -> frame pixel.
    const double sx = static_cast<double>(target.imageSize.width) / ts.width;
    const double sy = static_cast<double>(target.imageSize.height) / ts.height;
    // For a 640 pixel wide reference sx is 10, and template column 0 maps to 4.5, the middle of
    // columns 0 to 9.
    const cv::Matx33d toReference(sx, 0, 0.5 * sx - 0.5, 0, sy, 0.5 * sy - 0.5, 0, 0, 1);
    const cv::Matx33d M = H * toReference;
    // Blur the frame as much as the template was shrunk, so both hold the same detail.
    cv::Mat warped, valid;
    cv::warpPerspective(frameGrey, warped, cv::Mat(M), ts, cv::INTER_AREA | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);
    // Warping an all-white image marks which template pixels fall inside the frame.
    cv::Mat ones(frameGrey.size(), CV_8U, cv::Scalar(255));
    cv::warpPerspective(ones, valid, cv::Mat(M), ts, cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);
    cv::GaussianBlur(warped, warped, cv::Size(3, 3), 0.8);
    cv::Mat w;
    warped.convertTo(w, CV_32F);
    const int n = cv::countNonZero(valid);
    // Of 64 x 48 = 3072 pixels, at least 922 must be inside.
    if (n < 0.3 * ts.area()) return -1.0;
    cv::Scalar ma, sa, mb, sb;
    cv::meanStdDev(w, ma, sa, valid);
    cv::meanStdDev(target.appearance, mb, sb, valid);
    // A nearly flat image would make the division below meaningless.
    if (sa[0] < 1e-3 || sb[0] < 1e-3) return -1.0;
    cv::Mat a = w - ma[0], b = target.appearance - mb[0];
    cv::Mat prod = a.mul(b);
    const double sum = cv::sum(prod.setTo(0, valid == 0))[0];
    return sum / (n * sa[0] * sb[0]);
}

}  // namespace zk::vision
