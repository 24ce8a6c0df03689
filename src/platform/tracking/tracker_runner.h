#pragma once
// The tracker's backend for the AR scene of the moment. It starts the target tracker (and
// raises the tracker-started callbacks) whenever an AR camera (the tracker's main behaviour)
// appears once the SDK is initialised, and stops it, dropping the data sets, when that camera
// goes with its scene. While it runs, every frame: the newest camera frame is taken, the
// recognizer (when recognition is on) finds the active data sets' targets in it, their
// statuses and poses are reported to the Trackables within the simultaneous-target hint, the
// AR camera's projection is set from the frame's intrinsics, and trackables-updated is raised.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera.h"
#include "platform/scene.h"
#include "platform/tracking.h"
#include "platform/tracking/target_recognizer.h"

namespace zk {

class World;
class Camera;

class TrackerRunner {
public:
    // camera may be null (no frames: statuses come only from scripted reports).
    TrackerRunner(World& world, Tracking& tracking, CameraFeed* camera);
    ~TrackerRunner();

    // Recognition on the camera frames; off, statuses come from scripted reports alone.
    void setRecognizer(std::unique_ptr<TargetRecognizer> recognizer);
    bool recognizing() const { return recognizer_ != nullptr; }

    bool running() const { return started_; }
    int starts() const { return starts_; }
    // The camera frame drawn behind the AR camera (null while the tracker does not run).
    const CameraFrame* shownFrame() const;
    // The AR camera while the tracker runs.
    Camera* arCamera() const;
    // What the recognizer reported for the shown frame (after the hint).
    const std::vector<RecognizedTarget>& lastRecognized() const { return lastRecognized_; }
    // How many camera frames the recognizer has searched since the tracker started.
    long framesSearched() const { return framesSearched_; }

    // The frame's work; installed as the World's tracking phase.
    void update();

private:
    void start(TrackerBehaviour& camera);
    void stop();
    void syncTargets();
    void recognise(const CameraFrame& frame);
    // The scene's TrackerBehaviour (the AR camera), found again only when components changed.
    TrackerBehaviour* sceneTracker();

    World& world_;
    Tracking& tracking_;
    CameraFeed* camera_;
    std::unique_ptr<TargetRecognizer> recognizer_;
    Ref<TrackerBehaviour> startedFor_;
    TrackerBehaviour* foundTracker_ = nullptr;
    std::optional<std::uint64_t> foundAtRevision_;  // World::componentsRevision of the search
    bool started_ = false;
    int starts_ = 0;
    std::vector<std::string> targetKey_;  // the targets the recognizer holds (name and image)
    std::map<std::string, TrackingStatus> reported_;  // targets the recognizer reported, and how
    std::vector<RecognizedTarget> lastRecognized_;
    std::int64_t processedFrame_ = -1;
    // A camera that ended holds its last picture: once recognition has given the same answer
    // on it for a while, the answer is reused instead of searching the same picture again.
    long deliveredAtLastFrame_ = -1;
    int unchangedOnHeldPicture_ = 0;
    std::vector<std::string> lastSeenNames_;  // what the last search found, sorted
    long framesSearched_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zk
