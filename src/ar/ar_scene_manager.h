#pragma once
// ARSceneManager: the coordinator of the AR scene. Takes the scene from its first
// frame to placed content and a running tracker; carries the connectivity probe
// that tells whether missing content can be downloaded.

#include "platform/behaviour.h"
#include "platform/reachability.h"
#include "platform/routine.h"

namespace zk {

class InternetChecker;
class ReachabilityVerifier;

class ARSceneManager : public Behaviour {
public:
    // ---- connectivity probe
    // A working connection has been seen; both flags keep their values for the whole run.
    static bool TthereIsConnection;
    // The checker has been asked at least once.
    static bool connectionAttempt;
    Ref<ReachabilityVerifier> irv;
    Ref<InternetChecker> internet;

    // Waits until the verifier has settled, asks the checker once and schedules CheckForInternet.
    Routine Init();
    // The repeating re-check: asks again only while no connection has been seen.
    void CheckForInternet();
    // The verifier's status-changed callback.
    void netStatusChanged(VerifierStatus newStatus);

    static void describe(TypeBuilder<ARSceneManager>& t);

private:
    void applyInternetStatus(const std::string& word);
};

}  // namespace zk
