/*
 * Connects the address check to the scene as a component whose status can be forced for the whole
 * run. Each component builds its own check from the settings, while the forced status and the list
 * of live components are shared by them all. Construction joins the list and takes over a forced
 * status; creation then starts the first real check unless one is forced. The rest maps setting
 * words to enum values and registers the component.
 */
#include "platform/reachability_verifier.h"

#include <algorithm>
#include <vector>

#include "platform/registry.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace zk {

namespace {

// Held inside a function so that it is built on first use, whatever order the program's statics
// start in. Empty means that real checks run.
std::optional<VerifierStatus>& forced() {
    static std::optional<VerifierStatus> value;
    return value;
}

// The live verifiers, so that a forced status set mid-run reaches them all (frame loop only).
std::vector<ReachabilityVerifier*>& live() {
    static std::vector<ReachabilityVerifier*> list;
    return list;
}

std::shared_ptr<DeviceReachability> deviceReport() {
    if (auto* device = Services::get<DeviceReachability>()) {
        // The Services own the report for the whole run; the check shares it without owning it.
        return std::shared_ptr<DeviceReachability>(std::shared_ptr<DeviceReachability>{}, device);
    }
    return makeDeviceReachability(std::nullopt);
}

}  // namespace

ReachabilityVerifier::ReachabilityVerifier() {
    VerifierOptions options;
    options.url = settings().verifierAddress();
    options.expectedBody = settings().verifierExpectedBody;
    check_ = std::make_unique<VerifierCheck>(deviceReport(), options);
    // Joins only once check_ exists, because setForcedStatus dereferences it for each entry in the
    // list.
    live().push_back(this);
    applyForced();
}

ReachabilityVerifier::~ReachabilityVerifier() {
    auto& list = live();
    // Members are destroyed after this body, so the entry is gone before check_ is.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

VerifierStatus ReachabilityVerifier::status() const { return check_->status(); }

void ReachabilityVerifier::setStatusChangedCallback(std::function<void(VerifierStatus)> callback) {
    check_->setStatusChangedCallback(std::move(callback));
}

void ReachabilityVerifier::recheck() {
    if (!forced()) check_->recheck();
}

void ReachabilityVerifier::onCreate() {
    // Under a forced status no request starts here; lifting it later starts one through
    // clearForcedStatus.
    if (!forced()) check_->recheck();
}

void ReachabilityVerifier::applyForced() {
    if (forced()) check_->forceStatus(*forced());
}

void ReachabilityVerifier::setForcedStatus(std::optional<VerifierStatus> status) {
    const bool wasForced = forced().has_value();
    forced() = status;
    for (auto* verifier : live()) {
        if (status) verifier->check_->forceStatus(*status);
        else if (wasForced) verifier->check_->clearForcedStatus();
    }
}

std::optional<VerifierStatus> ReachabilityVerifier::forcedStatus() { return forced(); }

// Matching is exact, case included: "wifi" is known, "WiFi" gives nullopt.
std::optional<NetworkReachability> reachabilityFromWord(std::string_view word) {
    if (word == "none") return NetworkReachability::NotReachable;
    if (word == "data") return NetworkReachability::ReachableViaCarrierDataNetwork;
    if (word == "wifi") return NetworkReachability::ReachableViaLocalAreaNetwork;
    return std::nullopt;
}

std::optional<VerifierStatus> verifierStatusFromWord(std::string_view word) {
    if (word == "offline") return VerifierStatus::Offline;
    if (word == "pending") return VerifierStatus::PendingVerification;
    if (word == "error") return VerifierStatus::Error;
    if (word == "mismatch") return VerifierStatus::Mismatch;
    if (word == "verified") return VerifierStatus::Verified;
    return std::nullopt;
}

void register_reachability(TypeRegistry& r) {
    r.enumeration<VerifierStatus>("VerifierStatus", {{"Offline", VerifierStatus::Offline},
                                                     {"PendingVerification", VerifierStatus::PendingVerification},
                                                     {"Error", VerifierStatus::Error},
                                                     {"Mismatch", VerifierStatus::Mismatch},
                                                     {"Verified", VerifierStatus::Verified}});
    // The null setter leaves the field without set and copy functions, so status can be read by
    // name but is not carried over to a copy.
    r.type<ReachabilityVerifier>("ReachabilityVerifier")
        .property<std::string>(
            "status", [](const ReachabilityVerifier& v) { return std::string(verifierStatusName(v.status())); },
            nullptr);
}

}  // namespace zk
