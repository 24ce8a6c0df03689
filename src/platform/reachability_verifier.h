#pragma once
// ReachabilityVerifier: the scene component that confirms a known address really
// answers. Wraps a VerifierCheck on the device report of the Services; scenarios
// and tests can force one status for every verifier of the run.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/reachability.h"
#include "platform/scene.h"

namespace zk {

class TypeRegistry;

class ReachabilityVerifier : public Component {
public:
    ReachabilityVerifier();
    ~ReachabilityVerifier() override;

    VerifierStatus status() const;
    // Called on the frame loop whenever the status changes. A Behaviour that
    // registers here passes its callback through Component::guard.
    void setStatusChangedCallback(std::function<void(VerifierStatus)> callback);
    void recheck();

    // Every verifier of the run, present and future, holds this status (nullopt: real checks again).
    static void setForcedStatus(std::optional<VerifierStatus> status);
    static std::optional<VerifierStatus> forcedStatus();

    void onCreate() override;

private:
    void applyForced();

    std::unique_ptr<VerifierCheck> check_;
};

// The words of the forced-report setting and of scenarios: "none", "data", "wifi";
// "offline", "pending", "error", "mismatch", "verified". nullopt for any other word.
std::optional<NetworkReachability> reachabilityFromWord(std::string_view word);
std::optional<VerifierStatus> verifierStatusFromWord(std::string_view word);

// Registers the platform's network components (ReachabilityVerifier).
void register_reachability(TypeRegistry& registry);

}  // namespace zk
