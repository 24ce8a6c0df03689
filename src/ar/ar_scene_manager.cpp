#include "ar/ar_scene_manager.h"

#include "app/internet_checker.h"
#include "platform/log.h"
#include "platform/reachability_verifier.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

// ---- connectivity probe

bool ARSceneManager::TthereIsConnection = false;
bool ARSceneManager::connectionAttempt = false;

Routine ARSceneManager::Init() {
    while (irv && irv->status() == VerifierStatus::PendingVerification) co_await EndOfFrame{};

    if (!internet) {
        logError("Couldn't find internet checker script");
        SceneObject& object = world().createObject("InternetChecker");
        internet = object.addComponent<InternetChecker>();
    }
    const std::string word = internet->CheckStatus();
    log("Returned internet status: " + word);
    connectionAttempt = true;
    applyInternetStatus(word);
    InvokeRepeating("CheckForInternet", 0.0, 5.0);
}

void ARSceneManager::CheckForInternet() {
    if (TthereIsConnection || !connectionAttempt) return;
    if (!internet) return;  // a re-check scheduled from a probe of an earlier scene object
    const std::string word = internet->CheckStatus();
    connectionAttempt = true;
    applyInternetStatus(word);
}

void ARSceneManager::applyInternetStatus(const std::string& word) {
    if (word == "Offline") TthereIsConnection = false;
    else if (word == "Wifi" || word == "Data") TthereIsConnection = true;
}

void ARSceneManager::netStatusChanged(VerifierStatus newStatus) {
    log(std::string("Internet state changed: ") + verifierStatusName(newStatus));
}

void ARSceneManager::describe(TypeBuilder<ARSceneManager>& t) {
    t.field("irv", &ARSceneManager::irv)
        .field("internet", &ARSceneManager::internet)
        .op("CheckForInternet", &ARSceneManager::CheckForInternet)
        .op("netStatusChanged", &ARSceneManager::netStatusChanged);
}

}  // namespace zk
