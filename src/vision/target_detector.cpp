/*
 * Finds known flat images in a grey camera frame and reports where each one lies as a homography.
 * Frame features are matched against a shared index, each keeps its nearest match, and the matches
 * are gathered per target. A homography is fitted to each large enough group and must then pass
 * tests of inlier count, outline, spread and appearance. smearOf measures motion smear, but
 * detectTargets does not call it, so the smeared setting is up to the caller.
 */
#include "vision/target_detector.h"

#include <algorithm>
#include <map>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "vision/appearance_check.h"
#include "vision/quad_check.h"

namespace zk::vision {

namespace {

// Points exactly on the border count as inside; a NaN coordinate counts as outside.
bool insideFrame(const std::array<cv::Point2f, 4>& quad, cv::Size frame) {
    for (auto& p : quad)
        if (!(p.x >= 0 && p.y >= 0 && p.x <= frame.width && p.y <= frame.height)) return false;
    return true;
}

}  // namespace

// Smear flattens differences along its own direction and leaves those across it. Energies of 100,
// 1000, 500 and 450 after the diagonal correction give 1 - 100/1000 = 0.9, above kSmearedFrame. A
// uniform frame, or one too small to have inner pixels, gives 0. The frame must not be empty.
double smearOf(const cv::Mat& grey) {
    cv::Mat half;
    cv::pyrDown(grey, half);
    double e[4] = {0, 0, 0, 0};
    for (int y = 1; y + 1 < half.rows; ++y) {
        const std::uint8_t* up = half.ptr<std::uint8_t>(y - 1);
        const std::uint8_t* row = half.ptr<std::uint8_t>(y);
        const std::uint8_t* down = half.ptr<std::uint8_t>(y + 1);
        double line[4] = {0, 0, 0, 0};
        for (int x = 1; x + 1 < half.cols; ++x) {
            const int c = row[x];
            const int dx = row[x + 1] - c, dy = down[x] - c, d1 = down[x + 1] - c, d2 = up[x + 1] - c;
            line[0] += dx * dx;
            line[1] += dy * dy;
            line[2] += d1 * d1;
            line[3] += d2 * d2;
        }
        for (int i = 0; i < 4; ++i) e[i] += line[i];
    }
    // The diagonal steps are longer by the square root of two.
    e[2] *= 0.5;
    e[3] *= 0.5;
    const double lo = *std::min_element(e, e + 4), hi = *std::max_element(e, e + 4);
    return hi > 0 ? 1.0 - lo / hi : 0.0;
}

Features detectionFeatures(const cv::Mat& grey, const DetectorSettings& s) { return frameFeatures(grey, s.frameFeatures); }

std::vector<Detection> detectTargets(const cv::Mat& grey, const TargetDatabase& db, const std::set<int>& skip,
                                     const DetectorSettings& s) {
    // Tested before the features are extracted, so an empty database costs no extraction.
    if (db.targets.empty() || grey.empty()) return {};
    return detectTargets(detectionFeatures(grey, s), grey, db, skip, s);
}

std::vector<Detection> detectTargets(const Features& frame, const cv::Mat& grey, const TargetDatabase& db,
                                     const std::set<int>& skip, const DetectorSettings& s) {
    std::vector<Detection> out;
    // Whether a target is at the edge is known only after its homography, so the lower minimum
    // filters first and the proper one is applied later. Both must be at least 4, the number of
    // pairs a homography needs.
    const int fewestMatches = std::min(s.minMatches, s.minMatchesAtEdge);
    if (db.targets.empty() || grey.empty() || frame.size() < fewestMatches) return out;
    // Each frame feature's best match: among the sharp features, and on a smeared frame among
    // the smeared ones too, whichever is nearer.
    struct Pick {
        int target = -1;
        int distance = 1 << 30;
        cv::Point2f reference;
    };
    std::vector<Pick> picks(static_cast<std::size_t>(frame.size()));
    auto take = [&](const HammingIndex& index, const std::vector<int>& rowOf, auto which) {
        for (auto& m : index.match(frame.descriptors, s.ratio, s.maxDistance)) {
            Pick& p = picks[static_cast<std::size_t>(m.query)];
            // On equal distance the earlier match stays, so a sharp feature wins over a smeared
            // one.
            if (m.distance >= p.distance) continue;
            const int g = index.group(m.train);
            const Features& f = which(*db.targets[static_cast<std::size_t>(g)]);
            p = {g, m.distance, f.points[static_cast<std::size_t>(rowOf[static_cast<std::size_t>(m.train)])]};
        }
    };
    take(db.index, db.rowOf, [](const CompiledTarget& t) -> const Features& { return t.features; });
    if (s.smeared) {
        const auto& smeared = db.smeared();
        if (smeared.index.size() > 0)
            take(smeared.index, smeared.rowOf, [](const CompiledTarget& t) -> const Features& { return t.smearedFeatures(); });
    }

    std::map<int, std::vector<int>> byTarget;  // target -> frame features matched to it
    // Skipping comes after matching: a frame feature whose best match is a skipped target is
    // dropped, not handed to its second-best target.
    for (std::size_t q = 0; q < picks.size(); ++q)
        if (picks[q].target >= 0 && !skip.count(picks[q].target)) byTarget[picks[q].target].push_back(static_cast<int>(q));
    // With the default share, a 640x480 frame asks for 307200 * 0.005 = 1536 square pixels.
    const double minArea = s.minAreaShare * grey.size().area();
    for (auto& [g, list] : byTarget) {
        if (static_cast<int>(list.size()) < fewestMatches) continue;
        const CompiledTarget& t = *db.targets[static_cast<std::size_t>(g)];
        std::vector<cv::Point2f> ref, cur;
        for (const int q : list) {
            ref.push_back(picks[static_cast<std::size_t>(q)].reference);
            cur.push_back(frame.points[static_cast<std::size_t>(q)]);
        }
        std::vector<unsigned char> mask;
        // A smeared frame's loose matches give many more candidates: they are sorted out by
        // RHO, which costs a fraction of RANSAC's many iterations on a poor candidate.
        cv::Mat H = cv::findHomography(ref, cur, s.smeared ? cv::RHO : cv::RANSAC, s.reprojectionThreshold, mask, 2000, 0.999);
        // No homography could be fitted to these matches.
        if (H.empty()) continue;
        Detection d;
        d.target = g;
        d.homography = cv::Matx33d(H);
        // Both lists are filled together, so entry i of one corresponds to entry i of the other.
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
        // The share matters when there are many matches: at 0.25, 40 matches need 10 inliers, so
        // the fixed minimum of 12 decides, while 80 matches need 20.
        if (d.inliers() < needInliers || d.inliers() < s.minInlierShare * static_cast<double>(ref.size())) continue;
        if (!plausibleQuad(quad, grey.size(), minArea)) continue;
        d.atEdge = atEdge;
        // The inliers must spread over the target, not sit on one small patch of it.
        cv::Rect2f box = cv::boundingRect(d.reference);
        // For a 1000x800 reference image the inliers' bounding box must cover at least 16000
        // square pixels.
        if (box.area() < 0.02 * t.imageSize.area()) continue;
        if (appearanceScore(grey, d.homography, t) < kMinAppearanceScore) continue;
        out.push_back(std::move(d));
    }
    // The order among detections with equal inlier counts is unspecified.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.inliers() > b.inliers(); });
    return out;
}

}  // namespace zk::vision
