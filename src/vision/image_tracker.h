#pragma once
// Image-target recognition and tracking on camera frames (OpenCV only, no engine types).
//
// Coordinate frames
// - Frame pixels: x to the right, y down, the centre of the top-left pixel at (0, 0).
// - Camera (OpenCV axes): x right, y down, z forward along the optical axis, metres.
// - Target: origin at the centre of the printed image, x towards the image's right edge,
//   y towards the image's top edge, z out of the printed face towards the viewer
//   (right-handed), metres at the printed size. The printed face lies in z = 0.
// A TargetObservation's pose maps target points to camera points: p_cam = R * p_target + t.

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zk::vision {

struct Intrinsics {  // pinhole, pixels
    double fx = 0, fy = 0, cx = 0, cy = 0;
    // fx = fy from a horizontal field of view; principal point at the centre.
    static Intrinsics fromFieldOfView(int width, int height, double horizontalFovDegrees = 60.0);
    bool valid() const { return fx > 0 && fy > 0; }
    cv::Matx33d matrix() const { return {fx, 0, cx, 0, fy, cy, 0, 0, 1}; }
};

struct TargetSpec {  // one image target of a data set
    std::string name;
    std::filesystem::path image;  // reference image (PNG/JPEG)
    double widthMetres = 0, heightMetres = 0;  // printed size
};

enum class TargetState {
    Detected,      // found by detection in this frame
    Tracked,       // followed from the previous frame
    Extrapolated,  // not seen in this frame; pose carried by the estimated camera motion
};
const char* toString(TargetState state);  // "DETECTED", "TRACKED", "EXTENDED_TRACKED"

struct TargetObservation {
    std::string name;
    TargetState state = TargetState::Detected;
    std::array<cv::Point2f, 4> corners;  // frame pixels of the reference image's TL, TR, BR, BL
    cv::Matx33d rotation = cv::Matx33d::eye();  // camera-from-target (see the frames above)
    cv::Vec3d translation;                      // metres
};

struct FrameResult {
    std::vector<TargetObservation> targets;  // a target absent from the list is lost
    double milliseconds = 0;                 // cost of process() on the calling thread
};

class ImageTracker {
public:
    struct Options {
        std::filesystem::path cacheDir;   // where compiled target features are cached ("" = none)
        int maxSimultaneous = 1;          // at most this many targets reported at once (>= 1)
        bool backgroundDetection = true;  // false: detection runs inside process() (deterministic)
        double extrapolationSeconds = 30; // how long a lost target may be carried by camera motion
        std::filesystem::path shippedCacheDir;  // features compiled with the application, read only ("" = none)
    };
    explicit ImageTracker(Options options);
    ~ImageTracker();
    ImageTracker(const ImageTracker&) = delete;
    ImageTracker& operator=(const ImageTracker&) = delete;

    // Compiles (or loads from the cache, checked by the image's digest) and adds the targets.
    // Returns false with *error (one line per failing target, naming it) for an unreadable
    // image, a corrupt cache entry that cannot be rebuilt, an image with too few features, a
    // duplicate name or a non-positive size; the other targets of the call are added, and
    // targets added before stay.
    bool addTargets(const std::vector<TargetSpec>& targets, std::string* error);
    void removeTarget(const std::string& name);
    void clear();
    std::vector<std::string> targetNames() const;
    void setMaxSimultaneous(int n);  // values below 1 count as 1
    int maxSimultaneous() const;

    // One camera frame (8-bit BGR, BGRA or grey), its timestamp in seconds and the intrinsics
    // (invalid intrinsics fall back to a 60 degree horizontal field of view). An empty or
    // unsupported frame gives an empty result and resets tracking.
    FrameResult process(const cv::Mat& frame, double timestamp, const Intrinsics& intrinsics);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zk::vision
