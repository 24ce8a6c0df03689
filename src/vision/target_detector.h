#pragma once
// Finds targets of a database in one frame: frame features, one ratio-tested match against
// every target's features, a RANSAC homography per target with enough matches, and the
// geometric check.

#include <set>
#include <vector>

#include <opencv2/core.hpp>

#include "vision/target_database.h"

namespace zk::vision {

struct Detection {
    int target = 0;                     // position in the database's targets
    cv::Matx33d homography;             // reference pixels -> frame pixels
    std::vector<cv::Point2f> reference;  // inlier correspondences
    std::vector<cv::Point2f> frame;
    bool atEdge = false;  // its outline runs out of the frame: accepted on fewer inliers
    int inliers() const { return static_cast<int>(frame.size()); }
};

struct DetectorSettings {
    int frameFeatures = 900;
    double ratio = 0.8;
    int maxDistance = 70;
    int minMatches = 12;
    int minInliers = 12;
    // A target whose outline runs out of the frame shows only part of its features; it is
    // accepted with fewer inliers, the appearance check still guarding it.
    int minMatchesAtEdge = 8;
    int minInliersAtEdge = 8;
    double minInlierShare = 0.25;
    double reprojectionThreshold = 4.0;
    double minAreaShare = 0.005;  // of the frame
    // The frame is smeared along one direction (a fast camera motion): its features are also
    // matched against the targets' smeared features.
    bool smeared = false;
};

// How far a frame is smeared along one direction: 1 minus the least over the greatest of its
// gradient energies along four directions, on a half-size copy (near 0 for a sharp frame of
// any content, towards 1 for a fast pan).
double smearOf(const cv::Mat& grey);
// Above this a frame counts as smeared for the detector.
constexpr double kSmearedFrame = 0.75;

// Detections ordered by inlier count, best first; targets listed in `skip` are not searched.
std::vector<Detection> detectTargets(const cv::Mat& grey, const TargetDatabase& db, const std::set<int>& skip,
                                     const DetectorSettings& settings = {});

// The two halves of detectTargets, for spreading a search over two frames: the frame's
// features, then the targets found among them (grey is the same frame).
Features detectionFeatures(const cv::Mat& grey, const DetectorSettings& settings = {});
std::vector<Detection> detectTargets(const Features& frame, const cv::Mat& grey, const TargetDatabase& db,
                                     const std::set<int>& skip, const DetectorSettings& settings = {});

}  // namespace zk::vision
