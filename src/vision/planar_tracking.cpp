/*
 * Follows flat targets from one grey frame to the next and estimates how the view as a whole
 * moved. A target carries a homography from reference pixels to frame pixels and two parallel
 * lists of matching points: seeding fills them, following moves them by optical flow, and aligning
 * corrects them against a drawing of the reference image. Aligning comes after following in a
 * frame, because it uses the motion that following leaves behind. A homography fitted with RANSAC
 * replaces the old one only when enough points agree, they cover enough of the target and its
 * outline is plausible. The camera motion estimate works on its own list of scene points.
 */
#include "vision/planar_tracking.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "vision/quad_check.h"

namespace zk::vision {

namespace {

// OpenCV needs the pyramid to be built with a window at least as large as any later flow search on
// it, so this must not become smaller than kTargetWindow.
const cv::Size kWindow(21, 21);       // the pyramid's and the scene's window
const cv::Size kTargetWindow(15, 15);  // the window on a target's corners
// The highest pyramid level, counted from 0: the coarsest image has an eighth of the frame's width
// and height.
constexpr int kLevels = 3;
// A homography is determined by four pairs; asking for twice that leaves RANSAC something to check
// the fit with.
constexpr int kMinPoints = 8;
constexpr double kMinCoveredShare = 0.15;

// Fills moved and good in parallel with points. A point is good when the flow converged and it
// still lies between the centres of the frame's first and last pixels; the others stay in the
// list, so indices keep matching the caller's.
void trackForward(const Pyramid& from, const Pyramid& to, const std::vector<cv::Point2f>& points,
                  std::vector<cv::Point2f>& moved, std::vector<unsigned char>& good) {
    moved.clear();
    good.assign(points.size(), 0);
    if (points.empty()) return;
    const cv::TermCriteria term(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);
    std::vector<unsigned char> status;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(from.levels, to.levels, points, moved, status, err, kTargetWindow, kLevels, term);
    const float w = static_cast<float>(to.grey.cols), h = static_cast<float>(to.grey.rows);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const cv::Point2f& p = moved[i];
        good[i] = status[i] && p.x >= 0 && p.y >= 0 && p.x <= w - 1 && p.y <= h - 1;
    }
}

// The share of the reference image inside the outline of the given reference points.
double coveredShare(const std::vector<cv::Point2f>& reference, const CompiledTarget& target) {
    // Fewer than three points enclose no area, and an empty list must not reach convexHull.
    if (reference.size() < 3) return 0;
    std::vector<cv::Point2f> hull;
    cv::convexHull(reference, hull);
    return cv::contourArea(hull) / std::max(1.0, static_cast<double>(target.imageSize.area()));
}

}  // namespace

// The result's grey shares its pixels with the argument, so writing into that image afterwards
// would leave grey and the coarser levels showing different frames.
Pyramid buildPyramid(const cv::Mat& grey) {
    Pyramid p;
    p.grey = grey;
    cv::buildOpticalFlowPyramid(grey, p.levels, kWindow, kLevels);
    return p;
}

// Replaces the target's point pairs with corners found in the frame and carried back through the
// inverse homography. The new pairs therefore agree with the current homography, error included,
// until alignToReference measures them against the image. The extra pairs are appended unchecked.
void seedPoints(FollowedTarget& t, const CompiledTarget& target, const cv::Mat& grey,
                const std::vector<cv::Point2f>& extraReference, const std::vector<cv::Point2f>& extraFrame) {
    const auto quad = projectCorners(t.homography, target.referenceCorners());
    const cv::Point2f centre = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25f;
    std::vector<cv::Point> outline;
    // Pulls the outline in to 92 % about its centre, so that corners formed by the target's edge
    // and the background are left out: with the centre at x = 100, a corner at 200 moves to 192.
    for (auto& c : quad) outline.emplace_back(cv::Point(cvRound(centre.x + 0.92f * (c.x - centre.x)),
                                                        cvRound(centre.y + 0.92f * (c.y - centre.y))));
    // Corners are searched in the outline's bounding box only.
    const cv::Rect box = cv::boundingRect(outline) & cv::Rect(0, 0, grey.cols, grey.rows);
    std::vector<cv::Point2f> corners;
    if (box.width >= 8 && box.height >= 8) {
        cv::Mat mask = cv::Mat::zeros(box.size(), CV_8U);
        for (auto& p : outline) p -= box.tl();
        cv::fillConvexPoly(mask, outline, cv::Scalar(255));
        const double area = std::abs(quadArea(quad));
        // Spreads the corners according to the target's size in the frame: an area of 40000 pixels
        // gives a spacing of about 14, and the limits 4 and 40 are reached at 3200 and 320000.
        const double minDistance = std::clamp(std::sqrt(area / 200.0), 4.0, 40.0);
        cv::goodFeaturesToTrack(grey(box), corners, 90, 0.01, minDistance, mask, 5);
        for (auto& c : corners) c += cv::Point2f(static_cast<float>(box.x), static_cast<float>(box.y));
    }
    const cv::Matx33d inverse = t.homography.inv();
    t.reference.clear();
    t.frame.clear();
    for (auto& c : corners) {
        cv::Vec3d r = inverse * cv::Vec3d(c.x, c.y, 1.0);
        // A point mapped to the horizon has no finite place in the reference image.
        if (std::abs(r[2]) < 1e-12) continue;
        cv::Point2f ref(static_cast<float>(r[0] / r[2]), static_cast<float>(r[1] / r[2]));
        if (ref.x < 0 || ref.y < 0 || ref.x > target.imageSize.width - 1 || ref.y > target.imageSize.height - 1) continue;
        t.reference.push_back(ref);
        t.frame.push_back(c);
    }
    for (std::size_t i = 0; i < extraReference.size() && i < extraFrame.size(); ++i) {
        t.reference.push_back(extraReference[i]);
        t.frame.push_back(extraFrame[i]);
    }
    // Includes the extra pairs. followTarget seeds again once fewer than half of this number
    // survive.
    t.seeded = static_cast<int>(t.frame.size());
}

// Moves the points by optical flow and fits a new homography from the reference points to where
// they went. A false return leaves the target exactly as it was, since nothing is stored before
// the last check has passed.
bool followTarget(FollowedTarget& t, const CompiledTarget& target, const Pyramid& from, const Pyramid& to) {
    if (static_cast<int>(t.frame.size()) < kMinPoints) return false;
    // Forward flow only: every point is checked against the reference image right after
    // (alignToReference), and RANSAC drops the ones that went astray.
    std::vector<cv::Point2f> moved;
    std::vector<unsigned char> good;
    trackForward(from, to, t.frame, moved, good);
    std::vector<cv::Point2f> ref, cur;
    for (std::size_t i = 0; i < good.size(); ++i)
        if (good[i]) {
            ref.push_back(t.reference[i]);
            cur.push_back(moved[i]);
        }
    if (static_cast<int>(cur.size()) < kMinPoints) return false;
    std::vector<unsigned char> mask;
    cv::Mat H = cv::findHomography(ref, cur, cv::RANSAC, 2.5, mask, 500, 0.995);
    if (H.empty()) return false;
    std::vector<cv::Point2f> keptRef, keptCur;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) {
            keptRef.push_back(ref[i]);
            keptCur.push_back(cur[i]);
        }
    // Besides the minimum of 8, a quarter of the moved points must agree: 60 moved points need 15.
    if (static_cast<int>(keptCur.size()) < kMinPoints || keptCur.size() < 0.25 * cur.size()) return false;
    // Points on a small part of the target (most of it out of view or covered) leave its far
    // corners to guesswork; the camera's motion over the whole scene carries it better.
    if (coveredShare(keptRef, target) < kMinCoveredShare) return false;
    const cv::Matx33d homography(H);
    if (!plausibleQuad(projectCorners(homography, target.referenceCorners()), to.grey.size(), 0.0005 * to.grey.size().area()))
        return false;
    // Pixel centres run from 0 to width - 1, so a 400 pixel wide image has its centre at 199.5.
    const cv::Point2f centre(0.5f * static_cast<float>(target.imageSize.width) - 0.5f,
                             0.5f * static_cast<float>(target.imageSize.height) - 0.5f);
    const std::array<cv::Point2f, 4> centres = {centre, centre, centre, centre};
    // How far the target's centre moved in frame pixels. It must be taken before the homography is
    // overwritten; alignToReference smears its drawing by it.
    t.motion = projectCorners(homography, centres)[0] - projectCorners(t.homography, centres)[0];
    t.homography = homography;
    t.reference = std::move(keptRef);
    t.frame = std::move(keptCur);
    // Seeds again below 16 points or half the seeded number, whichever is larger: 90 seeded points
    // give a limit of 45.
    if (static_cast<int>(t.frame.size()) < std::max(2 * kMinPoints, t.seeded / 2)) {
        std::vector<cv::Point2f> oldRef = t.reference, oldCur = t.frame;
        seedPoints(t, target, to.grey);
        // A poor new seeding is worse than the survivors, which are at least 8, so they are put
        // back.
        if (static_cast<int>(t.frame.size()) < kMinPoints) {
            t.reference = std::move(oldRef);
            t.frame = std::move(oldCur);
        }
    }
    return true;
}

// Draws the reference image as the homography says the frame should show it, then measures by
// optical flow how far the frame differs. This ties the pose to the reference image, so small
// errors of frame-to-frame flow do not add up. The target is unchanged when it returns false.
bool alignToReference(FollowedTarget& t, const CompiledTarget& target, const Pyramid& to) {
    if (static_cast<int>(t.frame.size()) < kMinPoints || target.greyLevels.empty()) return false;
    const cv::Size frameSize = to.grey.size();
    const auto quad = projectCorners(t.homography, target.referenceCorners());
    cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(quad.begin(), quad.end()));
    box.x -= 12; box.y -= 12; box.width += 24; box.height += 24;
    box &= cv::Rect(0, 0, frameSize.width, frameSize.height);
    if (box.width < 16 || box.height < 16) return false;
    // The reference level whose pixels are closest to (not smaller than) the frame's.
    const double frameWidth = 0.5 * (cv::norm(quad[1] - quad[0]) + cv::norm(quad[2] - quad[3]));
    // Example: a 1600 pixel wide reference seen 300 pixels wide gives 5.33, whose logarithm rounds
    // down to level 2; that level is 400 wide, still not smaller than the view.
    const double shrink = target.imageSize.width / std::max(1.0, frameWidth);
    int level = std::clamp(static_cast<int>(std::floor(std::log2(std::max(1.0, shrink)))), 0,
                           static_cast<int>(target.greyLevels.size()) - 1);
    const double f = static_cast<double>(1 << level);
    // Maps level pixels to full-size reference pixels by their centres: at level 2, pixel 0 stands
    // for reference pixels 0 to 3, whose middle is 1.5.
    const cv::Matx33d fromLevel(f, 0, 0.5 * f - 0.5, 0, f, 0.5 * f - 0.5, 0, 0, 1);
    const cv::Matx33d toBox(1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);
    cv::Mat drawn, valid;
    const cv::Mat& src = target.greyLevels[static_cast<std::size_t>(level)];
    // The matrices apply from right to left: level to reference, reference to frame, frame to box.
    cv::warpPerspective(src, drawn, cv::Mat(toBox * t.homography * fromLevel), box.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, 0);
    // Where the drawing is valid: inside the outline, a little in from its edges.
    valid = cv::Mat::zeros(box.size(), CV_8U);
    {
        const cv::Point2f centre = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25f;
        std::vector<cv::Point> inner;
        for (auto& c : quad) {
            cv::Point2f towards = centre - c;
            const float length = std::max(1.0f, static_cast<float>(cv::norm(towards)));
            cv::Point2f p = c + towards * (3.0f / length) - cv::Point2f(static_cast<float>(box.x), static_cast<float>(box.y));
            inner.emplace_back(cvRound(p.x), cvRound(p.y));
        }
        cv::fillConvexPoly(valid, inner, cv::Scalar(255));
    }
    const cv::Mat seen = to.grey(box);
    // Give the drawn reference the frame's brightness and contrast over the target.
    cv::Scalar mr, sr, mf, sf;
    cv::meanStdDev(drawn, mr, sr, valid);
    cv::meanStdDev(seen, mf, sf, valid);
    // A flat drawing offers nothing to align and would make the gain blow up. An empty mask ends
    // here too, as its deviation is 0.
    if (sr[0] < 1.0) return false;
    const double gain = sf[0] / sr[0];
    cv::Mat matched;
    // With a drawing of mean 100 and deviation 50 and a frame of mean 80 and deviation 25, the
    // gain is 0.5 and the offset 30, so 150 becomes 105.
    drawn.convertTo(matched, CV_8U, gain, mf[0] - gain * mr[0]);
    // A target that moves fast is smeared along its motion in the frame: smear the drawing
    // alike, by the length (a share of the motion since the last frame, as the exposure
    // time is not known) that makes it most like the frame.
    const double moved = cv::norm(t.motion);
    if (moved > 3.0) {
        cv::Mat seenF, bestImage = matched;
        seen.convertTo(seenF, CV_32F);
        // Normalised correlation over the valid pixels: 1 for equal patterns, whatever their
        // brightness and contrast.
        auto likeness = [&](const cv::Mat& image) {
            cv::Mat f;
            image.convertTo(f, CV_32F);
            cv::Scalar ma, sa, mb, sb;
            cv::meanStdDev(f, ma, sa, valid);
            cv::meanStdDev(seenF, mb, sb, valid);
            cv::Mat prod = (f - ma[0]).mul(seenF - mb[0]);
            prod.setTo(0, valid == 0);
            return cv::sum(prod)[0] / (std::max(1, cv::countNonZero(valid)) * std::max(1e-6, sa[0] * sb[0]));
        };
        double best = likeness(matched);
        // The smear of length 2k+1 is the mean of the drawing shifted by -k..k steps along the
        // motion; the lengths tried (shares of the motion) grow from the same running sum.
        const cv::Point2f unit = t.motion * static_cast<float>(1.0 / moved);
        const int longest = static_cast<int>(std::lround(0.5 * moved));
        std::vector<int> tried;
        // For a motion of 20 pixels these are 3, 6 and 10, giving smears of 7, 13 and 21 steps. A
        // short motion can round to 0, which the loop never meets; the unsmeared drawing has been
        // scored already.
        for (double share : {0.3, 0.6, 1.0}) tried.push_back(static_cast<int>(std::lround(0.5 * share * moved)));
        // The unit vector keeps each shift within longest pixels per axis, so the shifted
        // rectangles stay inside the padded image.
        const int pad = longest + 1;
        cv::Mat source, padded;
        matched.convertTo(source, CV_32F);
        cv::copyMakeBorder(source, padded, pad, pad, pad, pad, cv::BORDER_REPLICATE);
        auto shifted = [&](int k) {
            const int dx = cvRound(unit.x * static_cast<float>(k)), dy = cvRound(unit.y * static_cast<float>(k));
            return padded(cv::Rect(pad + dx, pad + dy, source.cols, source.rows));
        };
        cv::Mat sum = source.clone();
        for (int k = 1; k <= longest; ++k) {
            sum += shifted(k);
            sum += shifted(-k);
            if (std::find(tried.begin(), tried.end(), k) == tried.end()) continue;
            cv::Mat smeared;
            // After step k the sum holds 2k + 1 images, the unshifted one included.
            sum.convertTo(smeared, CV_8U, 1.0 / (2 * k + 1));
            const double score = likeness(smeared);
            if (score > best) {
                best = score;
                bestImage = smeared;
            }
        }
        matched = bestImage;
    }
    // Without this, flow windows reaching over the outline would lock on to the edge between the
    // drawing and its black surroundings.
    seen.copyTo(matched, valid == 0);  // outside the target the two images agree

    // The search starts from the positions forward flow found, not from the predicted ones; the
    // initial-flow flag below makes OpenCV use them.
    std::vector<cv::Point2f> predicted, found = t.frame;
    const cv::Point2f offset(static_cast<float>(box.x), static_cast<float>(box.y));
    for (auto& r : t.reference) {
        cv::Vec3d p = t.homography * cv::Vec3d(r.x, r.y, 1.0);
        predicted.emplace_back(static_cast<float>(p[0] / p[2]) - offset.x, static_cast<float>(p[1] / p[2]) - offset.y);
    }
    for (auto& p : found) p -= offset;
    std::vector<unsigned char> status;
    std::vector<float> err;
    const cv::TermCriteria term(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);
    cv::calcOpticalFlowPyrLK(matched, seen, predicted, found, status, err, cv::Size(15, 15), 1, term,
                             cv::OPTFLOW_USE_INITIAL_FLOW);
    std::vector<cv::Point2f> ref, cur;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < predicted.size(); ++i) {
        if (!status[i] || cv::norm(found[i] - predicted[i]) > 8.0) continue;
        const cv::Point p = cv::Point(cvRound(predicted[i].x), cvRound(predicted[i].y));
        // Outside the mask the drawing is a copy of the frame, so a point there would seem to
        // match perfectly and falsely confirm the homography.
        if (p.x < 0 || p.y < 0 || p.x >= valid.cols || p.y >= valid.rows || !valid.at<unsigned char>(p)) continue;
        ref.push_back(t.reference[i]);
        cur.push_back(found[i] + offset);
        which.push_back(i);
    }
    if (static_cast<int>(cur.size()) < kMinPoints) return false;
    std::vector<unsigned char> mask;
    cv::Mat H = cv::findHomography(ref, cur, cv::RANSAC, 1.5, mask, 500, 0.995);
    // The share is taken of all followed points, not just those found again: 90 points need 27 in
    // agreement, 20 need the minimum of 8.
    if (H.empty() || cv::countNonZero(mask) < std::max(kMinPoints, static_cast<int>(0.3 * t.frame.size()))) return false;
    std::vector<cv::Point2f> agreeing;
    for (std::size_t k = 0; k < mask.size(); ++k)
        if (mask[k]) agreeing.push_back(ref[k]);
    if (coveredShare(agreeing, target) < kMinCoveredShare) return false;
    const cv::Matx33d homography(H);
    if (!plausibleQuad(projectCorners(homography, target.referenceCorners()), frameSize, 0.0005 * frameSize.area()))
        return false;
    t.homography = homography;
    // Only agreeing points take the measured position; the rest keep theirs from forward flow. No
    // pair is removed, so both lists stay parallel.
    for (std::size_t k = 0; k < which.size(); ++k)
        if (mask[k]) t.frame[which[k]] = cur[k];
    return true;
}

// Returns the homography taking pixels of from to pixels of to. On entry scene holds points in
// from, on success the agreeing ones in to, ready for the next pair of frames. One homography fits
// a whole view exactly only if the camera turns on the spot or the scene is flat.
std::optional<cv::Matx33d> estimateCameraMotion(const Pyramid& from, const Pyramid& to, std::vector<cv::Point2f>& scene) {
    if (from.empty() || to.empty() || from.grey.size() != to.grey.size()) {
        scene.clear();
        return std::nullopt;
    }
    // Too few points left: start afresh with corners spread over the frame, at least 16 pixels
    // apart at a width of 640.
    if (scene.size() < 80) {
        scene.clear();
        cv::goodFeaturesToTrack(from.grey, scene, 160, 0.01, std::max(8, from.grey.cols / 40));
    }
    if (scene.size() < 20) return std::nullopt;
    std::vector<cv::Point2f> moved;
    std::vector<unsigned char> status;
    std::vector<float> err;
    const cv::TermCriteria term(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);
    cv::calcOpticalFlowPyrLK(from.levels, to.levels, scene, moved, status, err, kWindow, kLevels, term);
    std::vector<cv::Point2f> a, b;
    const float w = static_cast<float>(to.grey.cols), h = static_cast<float>(to.grey.rows);
    for (std::size_t i = 0; i < status.size(); ++i)
        if (status[i] && moved[i].x >= 0 && moved[i].y >= 0 && moved[i].x <= w - 1 && moved[i].y <= h - 1) {
            a.push_back(scene[i]);
            b.push_back(moved[i]);
        }
    // Cleared before the checks, so a failure from here on makes the next call look for new
    // corners.
    scene.clear();
    if (a.size() < 20) return std::nullopt;
    std::vector<unsigned char> mask;
    cv::Mat H = cv::findHomography(a, b, cv::RANSAC, 2.0, mask, 500, 0.995);
    if (H.empty()) return std::nullopt;
    const int inliers = cv::countNonZero(mask);
    // At least 20 points and half of those moved must agree: 30 moved points need 20, 100 need 50.
    // Otherwise independently moving things may have set the result.
    if (inliers < 20 || inliers < 0.5 * static_cast<double>(a.size())) return std::nullopt;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) scene.push_back(b[i]);
    return cv::Matx33d(H);
}

}  // namespace zk::vision
