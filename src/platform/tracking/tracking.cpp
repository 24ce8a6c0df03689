/*
 * Keeps the tracking SDK's state: data sets and which are active, initialisation, callbacks,
 * hints, and the passing of reports to Trackables by name. Requests such as Init only set flags;
 * the frame start listener acts on them later. A report first has to pass the simultaneous-target
 * limit, which is judged from the statuses the Trackables hold at that moment. Callbacks can
 * change the lists they are called from, so they are called from copies.
 */
#include <algorithm>

#include "platform/tracking.h"
#include "platform/world.h"

namespace zk {

// ---- ObjectTracker

std::shared_ptr<DataSet> ObjectTracker::CreateDataSet() {
    // The tracker keeps its own reference, and ActivateDataSet accepts only sets found in this
    // list.
    auto ds = std::make_shared<DataSet>();
    created_.push_back(ds);
    return ds;
}

// Fails for a null or unloaded set, one this tracker did not create, one already active, and for
// any set while the tracker runs. To change sets, call Stop, then activate or deactivate, then
// Start.
bool ObjectTracker::ActivateDataSet(const std::shared_ptr<DataSet>& ds) {
    if (!ds || active_ || !ds->loaded()) return false;
    if (std::find(created_.begin(), created_.end(), ds) == created_.end()) return false;
    if (std::find(active_sets_.begin(), active_sets_.end(), ds) != active_sets_.end()) return false;
    active_sets_.push_back(ds);
    return true;
}

bool ObjectTracker::DeactivateDataSet(const std::shared_ptr<DataSet>& ds) {
    if (active_) return false;
    auto it = std::find(active_sets_.begin(), active_sets_.end(), ds);
    if (it == active_sets_.end()) return false;
    // The set stays in created_, so it can be activated again later.
    active_sets_.erase(it);
    return true;
}

std::vector<std::shared_ptr<DataSet>> ObjectTracker::GetActiveDataSets() const { return active_sets_; }

// If two active sets hold a target of the same name, the set activated first wins.
const ImageTargetInfo* ObjectTracker::findActiveTarget(std::string_view name) const {
    for (auto& ds : active_sets_)
        if (auto* t = ds->findTarget(name)) return t;
    return nullptr;
}

bool ObjectTracker::Start() {
    active_ = true;
    return true;
}

void ObjectTracker::Stop() { active_ = false; }

bool PositionalDeviceTracker::Start() {
    active_ = true;
    return true;
}

const char* focusModeName(FocusMode mode) {
    switch (mode) {
        case FocusMode::FOCUS_MODE_NORMAL: return "FOCUS_MODE_NORMAL";
        case FocusMode::FOCUS_MODE_TRIGGERAUTO: return "FOCUS_MODE_TRIGGERAUTO";
        case FocusMode::FOCUS_MODE_CONTINUOUSAUTO: return "FOCUS_MODE_CONTINUOUSAUTO";
        case FocusMode::FOCUS_MODE_INFINITY: return "FOCUS_MODE_INFINITY";
        case FocusMode::FOCUS_MODE_MACRO: return "FOCUS_MODE_MACRO";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets compilers
    // warn when a new mode is not handled.
    return "FOCUS_MODE_NORMAL";
}

// ---- Tracking

Tracking::Tracking(World& world, int positionalTrackerDelayFrames)
    : world_(world), delayFrames_(std::max(1, positionalTrackerDelayFrames)), alive_(std::make_shared<bool>(true)) {
    // The frame start listener outlives this object if the world does; the expired pointer then
    // stops it before it touches any member.
    std::weak_ptr<bool> alive = alive_;
    world_.addFrameStartListener([this, alive] {
        if (alive.expired()) return;
        if (initPending_) {
            initPending_ = false;
            raiseInitialized();
        }
        // Counts down only between request and readiness. With a delay of 3, the tracker is ready
        // at the third frame start after the request. A request made inside an initialised
        // callback already counts the current frame start, so a delay of 1 is then over at once.
        if (positionalRequested_ && !positionalReady_ && --positionalCountdown_ <= 0) positionalReady_ = true;
    });
}

Tracking::~Tracking() = default;

// The callbacks wait for the next frame start, so code may still register them after calling Init.
// Further calls are counted but have no other effect.
void Tracking::Init() {
    ++initRequests_;
    if (initialized_ || initPending_) return;
    initialized_ = true;
    initPending_ = true;
}

template <class F, class... Args>
void Tracking::raise(std::vector<Callback<F>>& list, Args... args) {
    // Callbacks may register or unregister others; call a snapshot, checking each is still there.
    auto snapshot = list;
    // Calling the copy also keeps a function alive that unregisters itself while it runs. A
    // callback added during the round is first called in the next one.
    for (auto& cb : snapshot) {
        bool present = std::any_of(list.begin(), list.end(), [&](const Callback<F>& c) { return c.id == cb.id; });
        if (!present) continue;
        // The flag is needed because an empty weak pointer looks the same for "never had an owner"
        // and "owner is gone". Callbacks without an owner are called until they are unregistered;
        // those whose owner is gone are skipped but stay in the list.
        if (cb.owned) {
            auto life = cb.owner.lock();
            if (!life || !life->object) continue;
        }
        cb.fn(args...);
    }
}

namespace {
template <class L, class F>
Tracking::CallbackId addCallback(L& list, Tracking::CallbackId id, F fn, const Object* owner) {
    typename L::value_type cb;
    cb.id = id;
    cb.fn = std::move(fn);
    if (owner) {
        cb.owner = owner->lifeline();
        cb.owned = true;
    }
    list.push_back(std::move(cb));
    return id;
}
template <class L>
bool removeCallback(L& list, Tracking::CallbackId id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == id; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}
}  // namespace

Tracking::CallbackId Tracking::RegisterInitializedCallback(std::function<void()> fn, const Object* owner) {
    return addCallback(initialized_cb_, nextId_++, std::move(fn), owner);
}
Tracking::CallbackId Tracking::RegisterTrackerStartedCallback(std::function<void()> fn, const Object* owner) {
    return addCallback(started_cb_, nextId_++, std::move(fn), owner);
}
Tracking::CallbackId Tracking::RegisterOnPauseCallback(std::function<void(bool)> fn, const Object* owner) {
    return addCallback(pause_cb_, nextId_++, std::move(fn), owner);
}
Tracking::CallbackId Tracking::RegisterTrackablesUpdatedCallback(std::function<void()> fn, const Object* owner) {
    return addCallback(updated_cb_, nextId_++, std::move(fn), owner);
}

// All four lists draw their ids from one counter, so an id is in at most one of them and the
// search can end at the first match.
bool Tracking::UnregisterCallback(CallbackId id) {
    return removeCallback(initialized_cb_, id) || removeCallback(started_cb_, id) || removeCallback(pause_cb_, id) ||
           removeCallback(updated_cb_, id);
}

std::size_t Tracking::callbackCount() const {
    return initialized_cb_.size() + started_cb_.size() + pause_cb_.size() + updated_cb_.size();
}

// Repeated requests do not restart the countdown.
void Tracking::InitPositionalDeviceTracker() {
    if (positionalRequested_) return;
    positionalRequested_ = true;
    positionalCountdown_ = delayFrames_;
}

// The value is stored as given; mayTrack raises an image target limit below 1 to 1 when it reads
// it.
bool Tracking::SetHint(int hint, int value) {
    if (hint != HINT_MAX_SIMULTANEOUS_IMAGE_TARGETS && hint != HINT_MAX_SIMULTANEOUS_OBJECT_TARGETS) return false;
    hints_[hint] = value;
    return true;
}

// An unset hint differs from a hint of 0: unset means no limit, while 0 is read as a limit of 1.
std::optional<int> Tracking::hint(int h) const {
    auto it = hints_.find(h);
    if (it == hints_.end()) return std::nullopt;
    return it->second;
}

bool Tracking::SetFocusMode(FocusMode mode) {
    focusMode_ = mode;
    return true;
}

void Tracking::raiseInitialized() {
    initialized_ = true;
    raise(initialized_cb_);
}
void Tracking::raiseTrackerStarted() { raise(started_cb_); }
void Tracking::raisePaused(bool paused) { raise(pause_cb_, paused); }
void Tracking::raiseTrackablesUpdated() { raise(updated_cb_); }

Tracking::TrackableList Tracking::findTrackables() const {
    // Found again only when the world's components changed: the reports of every camera frame
    // ask for them.
    if (!foundTrackables_ || foundAtRevision_ != world_.componentsRevision()) {
        TrackableList list;
        for (auto* t : world_.findObjectsOfType<Trackable>(true)) list.emplace_back(t);
        foundTrackables_ = std::move(list);
        foundAtRevision_ = world_.componentsRevision();
    }
    // Returned as a copy, so a handler that causes a new search does not disturb a caller still
    // going through its list.
    return *foundTrackables_;
}

bool Tracking::mayTrack(const std::string& name, TrackingStatus status) const {
    return mayTrack(findTrackables(), name, status);
}

// Statuses that are not in view always pass, so losing a target is never refused. With a limit of
// 2 and only A in view, B passes (1 < 2); once B is in view too, C is refused (2 < 2 is false).
bool Tracking::mayTrack(const TrackableList& among, const std::string& name, TrackingStatus status) const {
    auto inView = [](TrackingStatus s) { return s == TrackingStatus::DETECTED || s == TrackingStatus::TRACKED; };
    if (!inView(status)) return true;
    auto it = hints_.find(HINT_MAX_SIMULTANEOUS_IMAGE_TARGETS);
    if (it == hints_.end()) return true;
    const std::size_t limit = static_cast<std::size_t>(std::max(1, it->second));
    std::vector<std::string> others;
    for (const auto& t : among) {
        if (!t || !inView(t->CurrentStatus())) continue;
        if (t->trackableName == name) return true;  // already in view: it keeps its place
        // Places are counted by name, so several Trackables of the same target use up one.
        if (std::find(others.begin(), others.end(), t->trackableName) == others.end()) others.push_back(t->trackableName);
    }
    return others.size() < limit;
}

std::size_t Tracking::reportTrackable(const std::string& name, TrackingStatus status, TrackingStatusDetail detail,
                                      const std::optional<TrackablePose>& pose) {
    return reportTrackable(findTrackables(), name, status, detail, pose);
}

// Each Trackable with the name gets the same report. The result is the number of matches, and 0
// also stands for a refusal by the limit.
std::size_t Tracking::reportTrackable(const TrackableList& among, const std::string& name, TrackingStatus status,
                                      TrackingStatusDetail detail, const std::optional<TrackablePose>& pose) {
    if (!mayTrack(among, name, status)) return 0;
    std::vector<Ref<Trackable>> found;
    for (const auto& t : among)
        if (t && t->trackableName == name) found.push_back(t);
    // The matches are gathered before the first report because reportStatus runs handlers, which
    // may destroy a later match; each reference is therefore tested again.
    for (auto& t : found)
        if (t) t->reportStatus(status, detail, pose);
    return found.size();
}

}  // namespace zk
