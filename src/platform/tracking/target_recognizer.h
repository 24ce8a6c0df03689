#pragma once
// What the tracker backend needs of image recognition: targets in, per camera frame the
// targets seen with their corners and camera-from-target pose. The real one runs the vision
// module's ImageTracker.

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/camera.h"
#include "platform/tracking.h"

namespace zk {

struct RecognizedTarget {
    enum class State { Detected, Tracked, Extrapolated };  // Extrapolated: lost, carried by the camera's motion
    std::string name;
    State state = State::Detected;
    std::array<glm::vec2, 4> corners{};  // frame pixels: top-left, top-right, bottom-right, bottom-left
    // Camera-from-target in OpenCV camera axes (x right, y down, z forward), metres; the target's
    // own frame has its origin at the image centre, x to the image's right, y to its top and z
    // out of the printed face.
    glm::dmat3 rotation{1.0};
    glm::dvec3 translation{0.0};
};

class TargetRecognizer {
public:
    virtual ~TargetRecognizer() = default;
    // Replaces the targets; a target that cannot be used is left out and named in *problems.
    virtual void setTargets(const std::vector<ImageTargetInfo>& targets, std::vector<std::string>* problems) = 0;
    // At most this many targets reported at once (at least 1).
    virtual void setMaxSimultaneous(int count) = 0;
    virtual std::vector<RecognizedTarget> process(const CameraFrame& frame) = 0;
};

// The vision module's recognizer, its target database cached in cacheDir, and read from
// shippedCacheDir (features compiled with the application for the data sets it ships; "" =
// none) before it is compiled; null (with *error) when this build has no vision module. Frame
// by frame (the deterministic clock), detection runs inside each frame so that every run gives
// the same statuses; otherwise on a worker.
std::unique_ptr<TargetRecognizer> makeImageRecognizer(const std::filesystem::path& cacheDir,
                                                      const std::filesystem::path& shippedCacheDir, bool frameByFrame,
                                                      std::string* error);

// A pose from the recognizer as the engine's world pose of the Trackable, seen from a camera
// whose view matrix (world to eye, eye looking along -z) is given. A panel facing the camera
// upright gets the camera's own rotation, as the scripted tracker places it.
TrackablePose worldPoseOf(const glm::mat4& cameraView, const glm::dmat3& rotation, const glm::dvec3& translation);

}  // namespace zk
