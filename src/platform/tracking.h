#pragma once
// The AR tracking kind: the tracker service (initialise, its callbacks, the target tracker
// with data sets, the positional device tracker, hints, camera focus), the tracker's main
// behaviour, and Trackables, the scene components whose status and pose the tracker reports.
// The backend behind it is chosen by the application; the scripted one is driven by scenarios.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/scene.h"

namespace zk {

class World;
class TypeRegistry;

enum class TrackingStatus { NO_POSE = 0, LIMITED = 1, DETECTED = 2, TRACKED = 3, EXTENDED_TRACKED = 4 };

// Why tracking is limited; kept beside the status.
enum class TrackingStatusDetail { NONE, INITIALIZING, EXCESSIVE_MOTION, INSUFFICIENT_FEATURES, INSUFFICIENT_LIGHT, RELOCALIZING, UNKNOWN };

const char* trackingStatusName(TrackingStatus status);
std::optional<TrackingStatus> parseTrackingStatus(std::string_view name);
const char* trackingStatusDetailName(TrackingStatusDetail detail);
std::optional<TrackingStatusDetail> parseTrackingStatusDetail(std::string_view name);

// Receives the status changes of the Trackables it is registered with.
class TrackableEventHandler {
public:
    virtual ~TrackableEventHandler() = default;
    virtual void OnTrackableStateChanged(TrackingStatus previousStatus, TrackingStatus newStatus) = 0;
};

// A pose in world space, as the tracker reports it for a Trackable.
struct TrackablePose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool operator==(const TrackablePose&) const = default;
};

// An item the tracker follows (an image target). Its name is set in the scene and must
// match a target of an active data set for a recognising backend to find it.
class Trackable : public Component {
public:
    std::string trackableName;

    const std::string& TrackableName() const { return trackableName; }
    TrackingStatus CurrentStatus() const { return status_; }
    TrackingStatusDetail CurrentStatusDetail() const { return detail_; }

    // Handlers that are components are skipped once they are gone.
    void RegisterTrackableEventHandler(TrackableEventHandler* handler);
    bool UnregisterTrackableEventHandler(TrackableEventHandler* handler);
    std::size_t handlerCount() const { return handlers_.size(); }

    // Called by the tracker backend: records the status and detail, writes the pose (when
    // given) to this object's transform, and tells every handler when the status changed.
    void reportStatus(TrackingStatus status, TrackingStatusDetail detail, const std::optional<TrackablePose>& pose = {});

    static void describe(TypeBuilder<Trackable>& t);

private:
    struct Entry {
        TrackableEventHandler* handler = nullptr;
        std::weak_ptr<Lifeline> life;  // empty for handlers that are not objects
        bool isObject = false;
    };
    TrackingStatus status_ = TrackingStatus::NO_POSE;
    TrackingStatusDetail detail_ = TrackingStatusDetail::NONE;
    std::vector<Entry> handlers_;
};

// The tracker's main behaviour in the scene (on the AR camera); tracking content is only
// placed while it is enabled. The scene usually ships it disabled until the content is loaded.
class TrackerBehaviour : public Component {
public:
    static void describe(TypeBuilder<TrackerBehaviour>& t);
};

// One image target of a data set: a reference image and its printed size in metres.
struct ImageTargetInfo {
    std::string name;
    std::filesystem::path image;  // absolute path of the reference image
    float width = 0.0f;
    float height = 0.0f;
    int imageWidth = 0;   // pixels
    int imageHeight = 0;
};

// A set of image targets loaded from the data-set folder (docs/dataset-format.md).
class DataSet {
public:
    // Loads NAME.json from the data-set folder; false (and an error line saying why) when the
    // name is not a plain file name, the file is missing or malformed, or an image is unusable.
    // A failed load leaves the data set as it was.
    bool Load(const std::string& name);
    // Loads from an explicit folder (tests, tools).
    bool LoadFrom(const std::filesystem::path& folder, const std::string& name);

    const std::string& name() const { return name_; }
    bool loaded() const { return loaded_; }
    const std::vector<ImageTargetInfo>& targets() const { return targets_; }
    const ImageTargetInfo* findTarget(std::string_view name) const;

    // The folder the tracker reads data sets from: the read-only data's "datasets" folder.
    static std::filesystem::path folder();
    // The names of the data sets in a folder (its NAME.json files), sorted.
    static std::vector<std::string> namesIn(const std::filesystem::path& folder);

private:
    std::string name_;
    bool loaded_ = false;
    std::vector<ImageTargetInfo> targets_;
};

// Follows the image targets of its active data sets.
class ObjectTracker {
public:
    std::shared_ptr<DataSet> CreateDataSet();
    // Refused (false) while the tracker runs, for a data set that is not loaded or not
    // created by this tracker, and for one already active.
    bool ActivateDataSet(const std::shared_ptr<DataSet>& dataSet);
    bool DeactivateDataSet(const std::shared_ptr<DataSet>& dataSet);
    std::vector<std::shared_ptr<DataSet>> GetActiveDataSets() const;
    // The active target of this name, if any.
    const ImageTargetInfo* findActiveTarget(std::string_view name) const;

    bool Start();
    void Stop();
    bool IsActive() const { return active_; }

private:
    std::vector<std::shared_ptr<DataSet>> created_;
    std::vector<std::shared_ptr<DataSet>> active_sets_;
    bool active_ = false;
};

// Tracks the device's own pose (extended tracking).
class PositionalDeviceTracker {
public:
    bool Start();
    void Stop() { active_ = false; }
    bool IsActive() const { return active_; }

private:
    bool active_ = false;
};

enum class FocusMode { FOCUS_MODE_NORMAL, FOCUS_MODE_TRIGGERAUTO, FOCUS_MODE_CONTINUOUSAUTO, FOCUS_MODE_INFINITY, FOCUS_MODE_MACRO };
const char* focusModeName(FocusMode mode);

// Hint numbers understood by SetHint.
constexpr int HINT_MAX_SIMULTANEOUS_IMAGE_TARGETS = 0;
constexpr int HINT_MAX_SIMULTANEOUS_OBJECT_TARGETS = 1;

// The tracker service of the process (Services::get<Tracking>()). Callbacks run on the frame
// loop; a callback registered with an owner is never called once the owner is gone.
class Tracking {
public:
    using CallbackId = std::uint64_t;

    // frames: how many frames the positional device tracker takes to appear once initialised.
    explicit Tracking(World& world, int positionalTrackerDelayFrames = 3);
    ~Tracking();
    Tracking(const Tracking&) = delete;
    Tracking& operator=(const Tracking&) = delete;

    // ---- initialisation
    // Asks the tracker to initialise; the first request makes it initialised and raises the
    // initialised callbacks at the start of the next frame. Later requests do nothing.
    void Init();
    bool IsInitialized() const { return initialized_; }
    std::size_t initRequests() const { return initRequests_; }
    void SetLegacyRenderingCondition(std::function<bool()> condition) { legacyCondition_ = std::move(condition); }
    // Whether the camera image is drawn by the legacy path (the condition, false without one).
    bool UsesLegacyRendering() const { return legacyCondition_ && legacyCondition_(); }

    // ---- callbacks
    CallbackId RegisterInitializedCallback(std::function<void()> fn, const Object* owner = nullptr);
    CallbackId RegisterTrackerStartedCallback(std::function<void()> fn, const Object* owner = nullptr);
    CallbackId RegisterOnPauseCallback(std::function<void(bool)> fn, const Object* owner = nullptr);
    CallbackId RegisterTrackablesUpdatedCallback(std::function<void()> fn, const Object* owner = nullptr);
    // Removes a callback of any kind; false when the id is unknown.
    bool UnregisterCallback(CallbackId id);
    std::size_t callbackCount() const;

    // ---- trackers
    ObjectTracker& GetObjectTracker() { return objectTracker_; }
    // Absent until InitPositionalDeviceTracker was called and its short set-up time passed.
    PositionalDeviceTracker* GetPositionalDeviceTracker() { return positionalReady_ ? &positional_ : nullptr; }
    void InitPositionalDeviceTracker();

    // ---- hints and camera
    bool SetHint(int hint, int value);
    std::optional<int> hint(int hint) const;
    bool SetFocusMode(FocusMode mode);
    FocusMode focusMode() const { return focusMode_; }

    // ---- backend side: events the tracker raises
    void raiseInitialized();
    void raiseTrackerStarted();
    void raisePaused(bool paused);
    void raiseTrackablesUpdated();
    // Whether a target may take this status under the simultaneous-image-target hint: a
    // target that comes into view (DETECTED or TRACKED) while as many other targets as the
    // hint allows are in view is refused. A hint below 1 allows one target.
    bool mayTrack(const std::string& name, TrackingStatus status) const;
    // Reports a status (and pose) for every Trackable of that name in the world; the number
    // reached (0 too when the hint refuses it, see mayTrack).
    std::size_t reportTrackable(const std::string& name, TrackingStatus status, TrackingStatusDetail detail,
                                const std::optional<TrackablePose>& pose = {});
    // The world's Trackables, inactive ones too, found again only when the world's components
    // have changed since. The two calls above use them; given a list, one that a handler
    // destroys on the way is skipped.
    using TrackableList = std::vector<Ref<Trackable>>;
    TrackableList findTrackables() const;
    bool mayTrack(const TrackableList& among, const std::string& name, TrackingStatus status) const;
    std::size_t reportTrackable(const TrackableList& among, const std::string& name, TrackingStatus status,
                                TrackingStatusDetail detail, const std::optional<TrackablePose>& pose = {});

private:
    template <class F>
    struct Callback {
        CallbackId id = 0;
        F fn;
        std::weak_ptr<Lifeline> owner;
        bool owned = false;
    };
    template <class F, class... Args>
    static void raise(std::vector<Callback<F>>& list, Args... args);

    World& world_;
    mutable std::optional<TrackableList> foundTrackables_;  // findTrackables() at foundAtRevision_
    mutable std::uint64_t foundAtRevision_ = 0;
    int delayFrames_;
    bool initialized_ = false;
    bool initPending_ = false;
    std::size_t initRequests_ = 0;
    std::function<bool()> legacyCondition_;
    CallbackId nextId_ = 1;
    std::vector<Callback<std::function<void()>>> initialized_cb_;
    std::vector<Callback<std::function<void()>>> started_cb_;
    std::vector<Callback<std::function<void(bool)>>> pause_cb_;
    std::vector<Callback<std::function<void()>>> updated_cb_;
    ObjectTracker objectTracker_;
    PositionalDeviceTracker positional_;
    bool positionalRequested_ = false;
    bool positionalReady_ = false;
    int positionalCountdown_ = 0;
    std::map<int, int> hints_;
    FocusMode focusMode_ = FocusMode::FOCUS_MODE_NORMAL;
    std::shared_ptr<bool> alive_;
};

// Registers Trackable and TrackerBehaviour with the type registry.
void register_tracking(TypeRegistry& registry);

}  // namespace zk
