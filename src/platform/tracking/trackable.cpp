/*
 * Holds the state of a Trackable and tells its handlers when that state changes, and converts
 * statuses to and from their names. A report stores status and detail, moves the object if a pose
 * came with it, and only then calls the handlers. The handler list may change, and objects may be
 * destroyed, while handlers run, so each one is checked again just before its call.
 */
#include <algorithm>
#include <array>

#include "platform/registry.h"
#include "platform/tracking.h"

namespace zk {

namespace {
// An entry's position is the enum's numeric value: the name functions index with it and the
// parsers cast it back. A new status therefore goes in the same place here as in the enum, and
// also into the list in register_tracking.
constexpr std::array<const char*, 5> kStatusNames{"NO_POSE", "LIMITED", "DETECTED", "TRACKED", "EXTENDED_TRACKED"};
constexpr std::array<const char*, 7> kDetailNames{"NONE",          "INITIALIZING",       "EXCESSIVE_MOTION", "INSUFFICIENT_FEATURES",
                                                  "INSUFFICIENT_LIGHT", "RELOCALIZING", "UNKNOWN"};
}  // namespace

// A negative value becomes a huge index in the cast, so the one comparison covers both ends. The
// fallback "UNKNOWN" is not a status name and does not parse back; for details it is a real entry
// and does.
const char* trackingStatusName(TrackingStatus status) {
    auto i = static_cast<std::size_t>(status);
    return i < kStatusNames.size() ? kStatusNames[i] : "UNKNOWN";
}

std::optional<TrackingStatus> parseTrackingStatus(std::string_view name) {
    for (std::size_t i = 0; i < kStatusNames.size(); ++i)
        if (name == kStatusNames[i]) return static_cast<TrackingStatus>(i);
    return std::nullopt;
}

const char* trackingStatusDetailName(TrackingStatusDetail detail) {
    auto i = static_cast<std::size_t>(detail);
    return i < kDetailNames.size() ? kDetailNames[i] : "UNKNOWN";
}

std::optional<TrackingStatusDetail> parseTrackingStatusDetail(std::string_view name) {
    for (std::size_t i = 0; i < kDetailNames.size(); ++i)
        if (name == kDetailNames[i]) return static_cast<TrackingStatusDetail>(i);
    return std::nullopt;
}

// Null and repeated registrations are ignored, so a handler hears of a change once. A handler that
// is also an Object is remembered with its lifeline and skipped once it is gone; any other handler
// must unregister before it is destroyed.
void Trackable::RegisterTrackableEventHandler(TrackableEventHandler* handler) {
    if (!handler) return;
    for (auto& e : handlers_)
        if (e.handler == handler) return;
    Entry e;
    e.handler = handler;
    if (auto* obj = dynamic_cast<Object*>(handler)) {
        e.life = obj->lifeline();
        e.isObject = true;
    }
    handlers_.push_back(std::move(e));
}

bool Trackable::UnregisterTrackableEventHandler(TrackableEventHandler* handler) {
    auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const Entry& e) { return e.handler == handler; });
    if (it == handlers_.end()) return false;
    handlers_.erase(it);
    return true;
}

// Without a pose the object stays where it was last placed. TRACKED followed by TRACKED updates
// pose and detail but calls no handler, since only a change of status is an event.
void Trackable::reportStatus(TrackingStatus status, TrackingStatusDetail detail, const std::optional<TrackablePose>& pose) {
    TrackingStatus previous = status_;
    status_ = status;
    detail_ = detail;
    if (pose) {
        transform().setPosition(pose->position);
        transform().setRotation(glm::normalize(pose->rotation));
    }
    if (previous == status) return;
    // A handler may unregister itself or others while being told; work on a snapshot and
    // skip entries that left the list or whose object is gone.
    auto snapshot = handlers_;
    // This shared pointer keeps the lifeline record readable even if a handler destroys this
    // Trackable. It has to be checked before handlers_, which is a member and would be gone too.
    auto life = lifeline();
    for (auto& e : snapshot) {
        if (!life->object) return;  // the Trackable itself was destroyed by a handler
        bool stillRegistered = std::any_of(handlers_.begin(), handlers_.end(), [&](const Entry& x) { return x.handler == e.handler; });
        if (!stillRegistered) continue;
        if (e.isObject) {
            auto l = e.life.lock();
            if (!l || !l->object) continue;
        }
        e.handler->OnTrackableStateChanged(previous, status);
    }
}

void Trackable::describe(TypeBuilder<Trackable>& t) {
    t.field("name", &Trackable::trackableName)
        .property<std::string>(
            "status", [](const Trackable& x) { return std::string(trackingStatusName(x.CurrentStatus())); }, nullptr)
        .property<std::string>(
            "statusDetail", [](const Trackable& x) { return std::string(trackingStatusDetailName(x.CurrentStatusDetail())); },
            nullptr);
}

void TrackerBehaviour::describe(TypeBuilder<TrackerBehaviour>&) {}

void register_tracking(TypeRegistry& r) {
    r.enumeration<TrackingStatus>("TrackingStatus", {{"NO_POSE", TrackingStatus::NO_POSE},
                                                     {"LIMITED", TrackingStatus::LIMITED},
                                                     {"DETECTED", TrackingStatus::DETECTED},
                                                     {"TRACKED", TrackingStatus::TRACKED},
                                                     {"EXTENDED_TRACKED", TrackingStatus::EXTENDED_TRACKED}});
    r.add<Trackable>("Trackable");
    r.add<TrackerBehaviour>("TrackerBehaviour");
}

}  // namespace zk
