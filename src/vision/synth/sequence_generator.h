#pragma once
// Synthetic camera sequences with ground truth, deterministic from a seed: the panels of
// the data sets printed on a textured table among distractor posters (some in the panels'
// own style), seen by a pinhole camera along a smooth path, with sensor noise, motion and
// defocus blur, light changes, JPEG artefacts and a hand that passes over the panels.

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "vision/image_tracker.h"

namespace zk::vision::synth {

enum class Motion {
    Approach,     // from about 2.5 m down to 0.3 m over one panel
    Pan,          // sideways over the table: panels come into view and leave it
    Tilt,         // orbit around a panel, out of plane up to 60 degrees
    Roll,         // above a panel, turning about the optical axis
    Still,        // a camera held still (sensor noise and compression only)
    Far,          // high above the table: panels of 2 to 10 % of the frame
    FastPan,      // quick sweeps, motion blur beyond 20 pixels
    Occlusion,    // a hand passes over the panel
    Distractors,  // only the posters: no panel is in view
    Overview,     // high over the middle of the panels, drifting slowly: six or more in view
};
const std::vector<Motion>& allMotions();
const char* toString(Motion motion);
bool motionFromString(const std::string& name, Motion* motion);

struct SequenceOptions {
    Motion motion = Motion::Approach;
    unsigned seed = 1;
    int frames = 90;
    int width = 640, height = 480;
    double fps = 30;
    double horizontalFovDegrees = 60;
    bool effects = true;  // noise, blur, light changes, JPEG; false gives clean frames
};

struct TruthTarget {
    std::string name;
    std::array<cv::Point2f, 4> corners;  // the reference image's TL, TR, BR, BL in frame pixels
    double inView = 0;         // share of the panel's area inside the frame
    double occluded = 0;       // share of its in-frame area covered by the hand
    double frameShare = 0;     // its unoccluded in-frame area as a share of the frame
    double tiltDegrees = 0;    // angle between the panel's normal and the line of sight
    double blurPixels = 0;     // how far its corners move during the exposure
    cv::Matx33d rotation;      // camera-from-target, as the tracker reports it
    cv::Vec3d translation;
};

struct TruthFrame {
    int index = 0;
    double t = 0;
    std::vector<TruthTarget> targets;  // every panel at least partly in front of the camera
};

class SequenceGenerator {
public:
    // The targets' images are read here; false from ok() with error() when one cannot be.
    SequenceGenerator(const std::vector<TargetSpec>& targets, SequenceOptions options);
    ~SequenceGenerator();
    bool ok() const;
    const std::string& error() const;
    const SequenceOptions& options() const;
    Intrinsics intrinsics() const;
    // Frame i (BGR) and its truth.
    cv::Mat render(int index, TruthFrame* truth);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes frames/000000.png ... and truth.jsonl into folder; false with *error.
bool writeSequence(SequenceGenerator& generator, const std::filesystem::path& folder, std::string* error);

std::string truthLine(const TruthFrame& frame);

}  // namespace zk::vision::synth
