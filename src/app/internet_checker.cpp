/*
 * Combines two sources into one status word: the device says which kind of network it has, and the
 * scene's verifier says whether that network really works. The device is asked first, and the
 * verifier matters only if some network is reported.
 */
#include "app/internet_checker.h"

#include "platform/log.h"
#include "platform/reachability.h"
#include "platform/reachability_verifier.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/world.h"

namespace zk {

namespace {

// A missing reachability service counts as no network, so CheckStatus then gives "Offline".
NetworkReachability deviceReport() {
    auto* device = Services::get<DeviceReachability>();
    return device ? device->report() : NetworkReachability::NotReachable;
}

}  // namespace

std::string InternetChecker::CheckStatus() {
    NetworkReachability report = deviceReport();
    log(reachabilityName(report));
    // Returns before the verifier is looked up, so an earlier verified result cannot hide a lost
    // network.
    if (report == NetworkReachability::NotReachable) {
        status = "Offline";
        return status;
    }

    // The scene holds the verifier; without one nothing can be verified, so the network
    // counts as not working rather than the lookup failing.
    auto* verifier = world().findObjectOfType<ReachabilityVerifier>(true);
    const VerifierStatus verifierStatus = verifier ? verifier->status() : VerifierStatus::Offline;
    const bool verified = verifierStatus == VerifierStatus::Verified;
    const std::string line = std::string(verified ? "True" : "False") + " " + verifierStatusName(verifierStatus);
    log(line);

    // The kind of network is named only once verified: a carrier network with Verified gives
    // "Data", while the same network with PendingVerification gives "Pending". Every other
    // unverified state becomes "Offline".
    if (verified) {
        if (deviceReport() == NetworkReachability::ReachableViaCarrierDataNetwork) status = "Data";
        if (deviceReport() == NetworkReachability::ReachableViaLocalAreaNetwork) status = "Wifi";
    } else {
        status = verifierStatus == VerifierStatus::PendingVerification ? "Pending" : "Offline";
    }
    log(line);
    return status;
}

void InternetChecker::describe(TypeBuilder<InternetChecker>& t) {
    t.field("status", &InternetChecker::status).op("CheckStatus", &InternetChecker::CheckStatus);
}

}  // namespace zk
