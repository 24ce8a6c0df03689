/*
 * Drives tracking once per frame for the scene's AR camera. update starts or stops the tracker as
 * that camera comes and goes, advances the camera feed, sets the projection and passes a new frame
 * to recognise. That step brings the recognizer's targets up to date, searches the picture or
 * reuses a settled answer, and reports statuses to the Trackables. The statuses reported last time
 * decide which targets count as already in view and which have been lost.
 */
#include "platform/tracking/tracker_runner.h"

#include <algorithm>

#include "platform/graphics.h"
#include "platform/log.h"
#include "platform/world.h"

namespace zk {

namespace {
// LIMITED and EXTENDED_TRACKED do not count as in view, so such targets hold no place under the
// simultaneous-target hint. Tracking::mayTrack uses the same test, and the two have to agree.
bool inView(TrackingStatus s) { return s == TrackingStatus::DETECTED || s == TrackingStatus::TRACKED; }
}  // namespace

TrackerRunner::TrackerRunner(World& world, Tracking& tracking, CameraFeed* camera)
    : world_(world), tracking_(tracking), camera_(camera) {
    // The listener captures this but is not removed when the runner is destroyed. The weak pointer
    // expires together with alive_, and the listener then does nothing instead of calling into a
    // dead runner.
    std::weak_ptr<bool> alive = alive_;
    world_.addTrackingPhaseListener([this, alive] {
        if (!alive.expired()) update();
    });
}

TrackerRunner::~TrackerRunner() = default;

// A null recognizer turns recognition off. Forgetting the key and the frame index makes the next
// update hand the active targets to the new recognizer and search the current picture, even if the
// old one had already done so.
void TrackerRunner::setRecognizer(std::unique_ptr<TargetRecognizer> recognizer) {
    recognizer_ = std::move(recognizer);
    targetKey_.clear();
    processedFrame_ = -1;
    unchangedOnHeldPicture_ = 0;
}

Camera* TrackerRunner::arCamera() const {
    if (!started_ || !startedFor_) return nullptr;
    return startedFor_->sceneObject().getComponent<Camera>();
}

const CameraFrame* TrackerRunner::shownFrame() const { return started_ && camera_ ? camera_->frame() : nullptr; }

// The object tracker is already active when the tracker-started callbacks run. A callback that
// wants to activate a data set must stop the tracker first, because ActivateDataSet refuses while
// it runs.
void TrackerRunner::start(TrackerBehaviour& camera) {
    startedFor_ = &camera;
    started_ = true;
    ++starts_;
    reported_.clear();
    lastRecognized_.clear();
    targetKey_.clear();
    tracking_.GetObjectTracker().Start();
    tracking_.raiseTrackerStarted();
}

// The order matters: data sets can only be deactivated once the tracker is stopped, and arCamera
// returns null as soon as started_ is false. GetActiveDataSets returns a copy, so the loop can
// remove sets from the tracker's own list.
void TrackerRunner::stop() {
    auto& objects = tracking_.GetObjectTracker();
    objects.Stop();
    for (auto& set : objects.GetActiveDataSets()) objects.DeactivateDataSet(set);
    if (Camera* lens = arCamera()) lens->cameraProjection = glm::mat4(0.0f);
    started_ = false;
    startedFor_.reset();
    reported_.clear();
    lastRecognized_.clear();
    if (recognizer_) recognizer_->setTargets({}, nullptr);
    targetKey_.clear();
}

TrackerBehaviour* TrackerRunner::sceneTracker() {
    // A search walks the whole scene; what it finds changes only when a component joins or
    // leaves the world or is marked for destruction, which moves the revision.
    if (foundAtRevision_ != world_.componentsRevision()) {
        foundTracker_ = world_.findObjectOfType<TrackerBehaviour>(true);
        foundAtRevision_ = world_.componentsRevision();
    }
    return foundTracker_;
}

void TrackerRunner::update() {
    auto* camera = sceneTracker();
    // If another camera has taken over, the old run is stopped and the new one started within the
    // same frame. Before the SDK is initialised nothing starts, and the attempt is repeated each
    // frame.
    if (!(startedFor_ && startedFor_ == camera)) {
        if (started_) stop();
        if (camera && tracking_.IsInitialized()) start(*camera);
    }
    if (!started_) return;
    if (camera_) camera_->advance(world_.time().unscaledTime);
    const CameraFrame* frame = shownFrame();
    if (Camera* lens = arCamera()) {
        if (frame) {
            // rect.z and rect.w are fractions of the screen: 0.5 of a 1920 pixel width gives 960.
            // The lower bound of 1 keeps a tiny rect from giving a size of zero.
            const int vw = std::max(1, static_cast<int>(static_cast<float>(Screen::width()) * lens->rect.z));
            const int vh = std::max(1, static_cast<int>(static_cast<float>(Screen::height()) * lens->rect.w));
            lens->cameraProjection = frameOnViewport(frame->intrinsics, frame->image->width, frame->image->height, vw, vh,
                                                     lens->nearClipPlane, lens->farClipPlane)
                                         .projection;
        } else {
            lens->cameraProjection = glm::mat4(0.0f);
        }
    }
    // An update that finds the same frame index again does not search it twice.
    if (recognizer_ && frame && frame->index != processedFrame_ && tracking_.GetObjectTracker().IsActive()) {
        processedFrame_ = frame->index;
        recognise(*frame);
    }
    // Raised after the reports, so callbacks see this frame's statuses, and also on frames without
    // any recognition.
    tracking_.raiseTrackablesUpdated();
}

void TrackerRunner::syncTargets() {
    std::vector<ImageTargetInfo> targets;
    std::vector<std::string> key;
    for (auto& set : tracking_.GetObjectTracker().GetActiveDataSets())
        for (auto& t : set->targets()) {
            targets.push_back(t);
            key.push_back(t.name + "\n" + t.image.string());
        }
    // The comparison keeps the recognizer from rebuilding its targets on every frame. The key is
    // stored even if some targets are refused, so their problems are logged once and not per
    // frame.
    if (key == targetKey_) return;
    targetKey_ = key;
    unchangedOnHeldPicture_ = 0;  // new targets are searched for on the held picture too
    std::vector<std::string> problems;
    recognizer_->setTargets(targets, &problems);
    for (auto& p : problems) logError("Image " + p);  // "Image target 'NAME': why"
}

void TrackerRunner::recognise(const CameraFrame& frame) {
    syncTargets();
    const auto limit = tracking_.hint(HINT_MAX_SIMULTANEOUS_IMAGE_TARGETS);
    // Without a hint every active target may be reported; the hint below 1 allows one.
    const int all = static_cast<int>(std::max<std::size_t>(1, targetKey_.size()));
    // A hint of 0 allows 1 target; with no hint, 3 active targets allow 3.
    recognizer_->setMaxSimultaneous(limit ? std::max(1, *limit) : all);
    // A held picture (no new frame from the source since the last one) that recognition has
    // answered the same way for kSettledFrames frames, with nothing carried by camera motion,
    // is settled: its answer stands, and the search is not run on it again.
    constexpr int kSettledFrames = 30;
    const long delivered = camera_ ? camera_->framesDelivered() : -1;
    const bool held = delivered >= 0 && delivered == deliveredAtLastFrame_;
    deliveredAtLastFrame_ = delivered;
    // The first search of a picture sets the count to 0, and each further search with the same
    // names adds 1. After 30 such repeats the next held frame takes the stored answer. An
    // extrapolated target prevents this because its pose still depends on the camera's motion.
    const bool settled = held && unchangedOnHeldPicture_ >= kSettledFrames &&
                         std::none_of(lastRecognized_.begin(), lastRecognized_.end(),
                                      [](const RecognizedTarget& r) { return r.state == RecognizedTarget::State::Extrapolated; });
    std::vector<RecognizedTarget> seen;
    if (settled) {
        seen = lastRecognized_;
        for (auto& r : seen)
            if (r.state == RecognizedTarget::State::Detected) r.state = RecognizedTarget::State::Tracked;
    } else {
        ++framesSearched_;
        try {
            // If this throws, seen stays empty: the frame counts as one without targets, and those
            // reported before go to NO_POSE below.
            seen = recognizer_->process(frame);
        } catch (const std::exception& e) {
            logError(std::string("Image recognition failed on a camera frame: ") + e.what());
        }
        std::vector<std::string> names;
        for (const auto& r : seen) names.push_back(r.name);
        // Sorted so that the order in which targets are found does not matter. Only names are
        // compared, so small pose changes do not restart the count.
        std::sort(names.begin(), names.end());
        unchangedOnHeldPicture_ = held && names == lastSeenNames_ ? unchangedOnHeldPicture_ + 1 : 0;
        lastSeenNames_ = std::move(names);
    }
    Camera* lens = arCamera();
    const glm::mat4 view = lens ? lens->viewMatrix() : glm::mat4(1.0f);
    const bool extended = tracking_.GetPositionalDeviceTracker() && tracking_.GetPositionalDeviceTracker()->IsActive();

    // Targets already in view keep their place under the hint before new ones are taken.
    std::stable_sort(seen.begin(), seen.end(), [&](const RecognizedTarget& a, const RecognizedTarget& b) {
        auto was = [&](const RecognizedTarget& r) {
            auto it = reported_.find(r.name);
            return it != reported_.end() && inView(it->second);
        };
        // Going first also frees places: with a hint of 1, a target that was in view and is now
        // extrapolated gets its weaker status first, and a new target can then take its place in
        // the same frame. The stable sort keeps the recognizer's order within both groups.
        return was(a) && !was(b);
    });
    std::map<std::string, TrackingStatus> now;
    lastRecognized_.clear();
    for (const auto& r : seen) {
        if (now.count(r.name) || !tracking_.GetObjectTracker().findActiveTarget(r.name)) continue;
        TrackingStatus status = r.state == RecognizedTarget::State::Detected ? TrackingStatus::DETECTED
                                : r.state == RecognizedTarget::State::Tracked ? TrackingStatus::TRACKED
                                : extended                                    ? TrackingStatus::EXTENDED_TRACKED
                                                                              : TrackingStatus::LIMITED;
        // A target seen again right after it was found stays TRACKED.
        if (status == TrackingStatus::DETECTED) {
            auto it = reported_.find(r.name);
            if (it != reported_.end() && inView(it->second)) status = TrackingStatus::TRACKED;
        }
        // Asked separately because reportTrackable returns 0 both for a refusal and for a name
        // without a Trackable. A refused target stays out of now, so if it was reported last time
        // it goes to NO_POSE below.
        if (!tracking_.mayTrack(r.name, status)) continue;
        tracking_.reportTrackable(r.name, status, TrackingStatusDetail::NONE, worldPoseOf(view, r.rotation, r.translation));
        now[r.name] = status;
        lastRecognized_.push_back(r);
    }
    // This runs after the loop above, so a target that vanished gives up its place under the hint
    // from the next frame on.
    for (const auto& [name, status] : reported_)
        if (!now.count(name)) tracking_.reportTrackable(name, TrackingStatus::NO_POSE, TrackingStatusDetail::NONE);
    reported_ = std::move(now);
}

}  // namespace zk
