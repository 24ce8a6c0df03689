#include "vision/quad_check.h"

#include <algorithm>
#include <cmath>

namespace zk::vision {

std::array<cv::Point2f, 4> projectCorners(const cv::Matx33d& H, const std::array<cv::Point2f, 4>& corners) {
    std::array<cv::Point2f, 4> out;
    for (int i = 0; i < 4; ++i) {
        cv::Vec3d p = H * cv::Vec3d(corners[i].x, corners[i].y, 1.0);
        out[i] = std::abs(p[2]) < 1e-12 ? cv::Point2f(1e9f, 1e9f)
                                        : cv::Point2f(static_cast<float>(p[0] / p[2]), static_cast<float>(p[1] / p[2]));
    }
    return out;
}

double quadArea(const std::array<cv::Point2f, 4>& q) {
    double a = 0;
    for (int i = 0; i < 4; ++i) {
        const auto& p = q[i];
        const auto& n = q[(i + 1) % 4];
        a += static_cast<double>(p.x) * n.y - static_cast<double>(n.x) * p.y;
    }
    return 0.5 * a;  // positive for TL, TR, BR, BL in image axes (y down): clockwise on screen
}

bool plausibleQuad(const std::array<cv::Point2f, 4>& q, cv::Size frame, double minArea) {
    for (auto& p : q)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    // Convex and not mirrored: every turn has the same sign as the area.
    for (int i = 0; i < 4; ++i) {
        cv::Point2f a = q[(i + 1) % 4] - q[i], b = q[(i + 2) % 4] - q[(i + 1) % 4];
        if (a.x * b.y - a.y * b.x <= 0) return false;
    }
    const double area = quadArea(q);
    if (area < minArea) return false;
    const double frameArea = static_cast<double>(frame.area());
    if (area > 6.0 * frameArea) return false;
    // Its centre must be near the frame.
    cv::Point2f c = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
    if (c.x < -0.5f * frame.width || c.x > 1.5f * frame.width || c.y < -0.5f * frame.height || c.y > 1.5f * frame.height)
        return false;
    // Opposite sides of a rectangle keep comparable lengths under perspective; adjacent
    // sides keep a sensible ratio, and no angle collapses.
    double side[4];
    for (int i = 0; i < 4; ++i) side[i] = cv::norm(q[(i + 1) % 4] - q[i]);
    for (double s : side)
        if (s < 4.0) return false;
    auto ratio = [](double a, double b) { return std::max(a, b) / std::max(1e-9, std::min(a, b)); };
    if (ratio(side[0], side[2]) > 4.0 || ratio(side[1], side[3]) > 4.0) return false;
    if (ratio(side[0] + side[2], side[1] + side[3]) > 8.0) return false;
    for (int i = 0; i < 4; ++i) {
        cv::Point2f a = q[(i + 3) % 4] - q[i], b = q[(i + 1) % 4] - q[i];
        double cosine = (a.x * b.x + a.y * b.y) / (cv::norm(a) * cv::norm(b));
        if (std::abs(cosine) > 0.94) return false;  // below about 20 or above 160 degrees
    }
    return true;
}

}  // namespace zk::vision
