#include "vision/target_detector.h"

#include <algorithm>
#include <map>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "vision/appearance_check.h"
#include "vision/quad_check.h"

namespace zk::vision {

namespace {

bool insideFrame(const std::array<cv::Point2f, 4>& quad, cv::Size frame) {
    for (auto& p : quad)
        if (!(p.x >= 0 && p.y >= 0 && p.x <= frame.width && p.y <= frame.height)) return false;
    return true;
}

}  // namespace

Features detectionFeatures(const cv::Mat& grey, const DetectorSettings& s) { return frameFeatures(grey, s.frameFeatures); }

std::vector<Detection> detectTargets(const cv::Mat& grey, const TargetDatabase& db, const std::set<int>& skip,
                                     const DetectorSettings& s) {
    if (db.targets.empty() || grey.empty()) return {};
    return detectTargets(detectionFeatures(grey, s), grey, db, skip, s);
}

std::vector<Detection> detectTargets(const Features& frame, const cv::Mat& grey, const TargetDatabase& db,
                                     const std::set<int>& skip, const DetectorSettings& s) {
    std::vector<Detection> out;
    const int fewestMatches = std::min(s.minMatches, s.minMatchesAtEdge);
    if (db.targets.empty() || grey.empty() || frame.size() < fewestMatches) return out;
    const auto matches = db.index.match(frame.descriptors, s.ratio, s.maxDistance);

    std::map<int, std::vector<const DescriptorMatch*>> byTarget;
    for (auto& m : matches) {
        const int g = db.index.group(m.train);
        if (!skip.count(g)) byTarget[g].push_back(&m);
    }
    const double minArea = s.minAreaShare * grey.size().area();
    for (auto& [g, list] : byTarget) {
        if (static_cast<int>(list.size()) < fewestMatches) continue;
        const CompiledTarget& t = *db.targets[static_cast<std::size_t>(g)];
        std::vector<cv::Point2f> ref, cur;
        for (auto* m : list) {
            ref.push_back(t.features.points[static_cast<std::size_t>(db.rowOf[static_cast<std::size_t>(m->train)])]);
            cur.push_back(frame.points[static_cast<std::size_t>(m->query)]);
        }
        std::vector<unsigned char> mask;
        cv::Mat H = cv::findHomography(ref, cur, cv::RANSAC, s.reprojectionThreshold, mask, 2000, 0.999);
        if (H.empty()) continue;
        Detection d;
        d.target = g;
        d.homography = cv::Matx33d(H);
        for (std::size_t i = 0; i < mask.size(); ++i)
            if (mask[i]) {
                d.reference.push_back(ref[i]);
                d.frame.push_back(cur[i]);
            }
        const auto quad = projectCorners(d.homography, t.referenceCorners());
        const bool atEdge = !insideFrame(quad, grey.size());
        const int needMatches = atEdge ? s.minMatchesAtEdge : s.minMatches;
        const int needInliers = atEdge ? s.minInliersAtEdge : s.minInliers;
        if (static_cast<int>(ref.size()) < needMatches) continue;
        if (d.inliers() < needInliers || d.inliers() < s.minInlierShare * static_cast<double>(ref.size())) continue;
        if (!plausibleQuad(quad, grey.size(), minArea)) continue;
        d.atEdge = atEdge;
        // The inliers must spread over the target, not sit on one small patch of it.
        cv::Rect2f box = cv::boundingRect(d.reference);
        if (box.area() < 0.02 * t.imageSize.area()) continue;
        if (appearanceScore(grey, d.homography, t) < kMinAppearanceScore) continue;
        out.push_back(std::move(d));
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.inliers() > b.inliers(); });
    return out;
}

}  // namespace zk::vision
