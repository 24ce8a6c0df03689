/*
 * Holds each permission's current state apart from the answer prepared for later requests;
 * request() is where an answer becomes a state.
 */
#include "platform/device.h"

namespace zk {

namespace {
constexpr std::string_view kStateNames[] = {"not_asked", "asked", "granted", "denied"};
}

std::string_view permissionStateName(PermissionState state) { return kStateNames[static_cast<int>(state)]; }

std::optional<PermissionState> permissionStateFromName(std::string_view name) {
    for (int i = 0; i < 4; ++i)
        if (kStateNames[i] == name) return static_cast<PermissionState>(i);
    return std::nullopt;
}

PermissionState Permissions::state(const std::string& name) const {
    auto it = states_.find(name);
    return it == states_.end() ? PermissionState::NotAsked : it->second;
}

void Permissions::request(const std::string& name) {
    log_.record("permission_request", name);
    // A granted permission stays granted whatever the prepared answer, though the request is still
    // logged. A denied one can be asked again.
    if (granted(name)) return;
    auto answer = answers_.find(name);
    states_[name] = answer == answers_.end() ? PermissionState::Asked : answer->second ? PermissionState::Granted : PermissionState::Denied;
}

void Permissions::setState(const std::string& name, PermissionState state) { states_[name] = state; }
// Leaves the current state alone: a permission already asked stays asked until the next request.
void Permissions::setAnswer(const std::string& name, bool granted) { answers_[name] = granted; }

}  // namespace zk
