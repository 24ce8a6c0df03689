/*
 * Turns camera frames into recognized image targets through the vision module, and a
 * camera-relative target pose into a world pose. Targets are handed over first; each frame is then
 * converted to grey, run through the tracker and copied into the engine's own types. The tracker
 * and the grey buffer live on between frames. Without the vision header, only the pose conversion
 * and a factory that returns null are built.
 */
#include <algorithm>

#include <glm/gtc/quaternion.hpp>

#include "platform/tracking/target_recognizer.h"

#if __has_include("vision/image_tracker.h")
#include <opencv2/imgproc.hpp>

#include "vision/image_tracker.h"
#define ZARVIK_HAVE_VISION 1
#endif

namespace zk {

TrackablePose worldPoseOf(const glm::mat4& cameraView, const glm::dmat3& rotation, const glm::dvec3& translation) {
    // OpenCV camera axes to eye axes: y and z turn round.
    const glm::dmat3 cvToEye(glm::dvec3(1, 0, 0), glm::dvec3(0, -1, 0), glm::dvec3(0, 0, -1));
    // The engine's target axes to the recognizer's: an upright panel facing the camera has
    // the camera's rotation in the engine, which turns x and z round.
    const glm::dmat3 targetAxes(glm::dvec3(-1, 0, 0), glm::dvec3(0, 1, 0), glm::dvec3(0, 0, -1));
    const glm::dmat4 eyeToWorld = glm::inverse(glm::dmat4(cameraView));
    const glm::dmat3 eyeToWorldRotation(eyeToWorld);
    // Read from right to left: engine target axes, recognizer target axes, OpenCV camera, eye,
    // world. For an upright panel facing the camera, rotation is diag(1, -1, -1); cvToEye cancels
    // it and leaves the eye-to-world rotation times targetAxes.
    const glm::dmat3 r = eyeToWorldRotation * cvToEye * rotation * targetAxes;
    // A target 2 m ahead is (0, 0, 2) in OpenCV axes and (0, 0, -2) in eye axes. The 1.0 makes the
    // camera's own position count.
    const glm::dvec4 p = eyeToWorld * glm::dvec4(cvToEye * translation, 1.0);
    TrackablePose pose;
    pose.position = glm::vec3(p);
    pose.rotation = glm::normalize(glm::quat_cast(glm::mat3(r)));
    return pose;
}

#ifdef ZARVIK_HAVE_VISION

namespace {

class ImageRecognizer : public TargetRecognizer {
public:
    ImageRecognizer(const std::filesystem::path& cacheDir, const std::filesystem::path& shippedCacheDir, bool frameByFrame)
        : tracker_(options(cacheDir, shippedCacheDir, frameByFrame)) {}

    void setTargets(const std::vector<ImageTargetInfo>& targets, std::vector<std::string>* problems) override {
        // Clearing first makes this a replacement, so an empty list leaves the recognizer without
        // targets.
        tracker_.clear();
        // All in one call: the descriptor index over the targets is built once, not once per target.
        std::vector<vision::TargetSpec> specs;
        for (const auto& t : targets) specs.push_back({t.name, t.image, t.width, t.height});
        std::string errors;
        if (tracker_.addTargets(specs, &errors) || !problems) return;
        // One line per target that could not be added, each naming it.
        std::size_t from = 0;
        // "ab\ncd" gives "ab" (from 0, end 2) and "cd" (from 3, end 5). The min turns npos into
        // the string's end for a last line without a newline, and a trailing newline adds no empty
        // entry.
        while (from < errors.size()) {
            const std::size_t end = std::min(errors.find('\n', from), errors.size());
            problems->push_back(errors.substr(from, end - from));
            from = end + 1;
        }
    }
    void setMaxSimultaneous(int count) override { tracker_.setMaxSimultaneous(count); }

    std::vector<RecognizedTarget> process(const CameraFrame& frame) override {
        std::vector<RecognizedTarget> out;
        if (!frame.image || frame.image->empty()) return out;
        const auto& img = *frame.image;
        const int type = img.format == render::Texture::Format::RGB8 ? CV_8UC3 : CV_8UC4;
        // The Mat wraps the frame's pixels without copying them, which is why the const has to be
        // cast away; cvtColor only reads them. No row step is given, so rows must follow each
        // other without padding.
        const cv::Mat pixels(img.height, img.width, type, const_cast<std::uint8_t*>(img.pixels.data()));
        cv::cvtColor(pixels, gray_, img.format == render::Texture::Format::RGB8 ? cv::COLOR_RGB2GRAY : cv::COLOR_RGBA2GRAY);
        const vision::Intrinsics k{frame.intrinsics.fx, frame.intrinsics.fy, frame.intrinsics.cx, frame.intrinsics.cy};
        const vision::FrameResult result = tracker_.process(gray_, frame.timestamp, k);
        for (const auto& o : result.targets) {
            RecognizedTarget r;
            r.name = o.name;
            // Any state other than Detected and Tracked ends up as Extrapolated.
            r.state = o.state == vision::TargetState::Detected  ? RecognizedTarget::State::Detected
                      : o.state == vision::TargetState::Tracked ? RecognizedTarget::State::Tracked
                                                                : RecognizedTarget::State::Extrapolated;
            for (int i = 0; i < 4; ++i) r.corners[i] = {o.corners[i].x, o.corners[i].y};
            // glm indexes column first and the tracker's matrix row first. Copying without the
            // swap would give the transpose, which for a rotation is its inverse.
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) r.rotation[col][row] = o.rotation(row, col);
            r.translation = {o.translation[0], o.translation[1], o.translation[2]};
            out.push_back(std::move(r));
        }
        return out;
    }

private:
    static vision::ImageTracker::Options options(const std::filesystem::path& cacheDir,
                                                 const std::filesystem::path& shippedCacheDir, bool frameByFrame) {
        vision::ImageTracker::Options o;
        o.cacheDir = cacheDir;
        o.shippedCacheDir = shippedCacheDir;
        o.backgroundDetection = !frameByFrame;
        return o;
    }
    vision::ImageTracker tracker_;
    cv::Mat gray_;
};

}  // namespace

// The error string is left untouched here, since this variant returns an object whenever it
// returns at all.
std::unique_ptr<TargetRecognizer> makeImageRecognizer(const std::filesystem::path& cacheDir,
                                                      const std::filesystem::path& shippedCacheDir, bool frameByFrame,
                                                      std::string*) {
    return std::make_unique<ImageRecognizer>(cacheDir, shippedCacheDir, frameByFrame);
}

#else

std::unique_ptr<TargetRecognizer> makeImageRecognizer(const std::filesystem::path&, const std::filesystem::path&, bool,
                                                      std::string* error) {
    if (error) *error = "this build has no image recognition (the vision module is missing)";
    return nullptr;
}

#endif

}  // namespace zk
