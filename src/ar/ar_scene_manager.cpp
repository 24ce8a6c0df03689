/*
 * Takes the AR scene from its first frame to placed content. onFirstFrame picks the route: a
 * bundle already on the device starts the initialisation at once, otherwise Init probes the
 * connection and the start depends on what it finds. InitializeScene hands the product to the
 * AssetManager, then polls assetLoaded and datasetLoaded until each leaves LOADING. The connection
 * flags are static and outlive the scene object, while probeAnswered_ belongs to one object and
 * tells whether its own probe has been answered.
 */
#include "ar/ar_scene_manager.h"

#include "app/defines.h"
#include "app/internet_checker.h"
#include "app/paths.h"
#include "content/asset_manager.h"
#include "content/download_manager.h"
#include "content/download_object_handler.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reachability_verifier.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/tracking.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace zk {

Ref<ARSceneManager> ARSceneManager::instance;

const char* loadedStateName(ARSceneManager::LoadedState state) {
    switch (state) {
        case ARSceneManager::LoadedState::SUCCEEDED: return "SUCCEEDED";
        case ARSceneManager::LoadedState::FAILED: return "FAILED";
        case ARSceneManager::LoadedState::LOADING: return "LOADING";
    }
    // Reached only by a value outside the three enumerators.
    return "?";
}

std::string ARSceneManager::productBundlePath(const std::string& product) {
    // The product key is the whole file name, with no extension added: key "abc" gives the
    // persistent data folder, then /content/, the platform name and /abc.
    return folders().persistentData.string() + "/content/" + Defines::platformName + "/" + product;
}

// Set at creation, because onFirstFrame and OnTrackerStarted read the product through instance. An
// object created later takes its place.
void ARSceneManager::onCreate() { instance = this; }

void ARSceneManager::onFirstFrame() {
    assetManager = AssetManager::instance;
    // Without a PrefStore, activeProduct keeps the value the scene gave it.
    if (auto* prefs = Services::get<PrefStore>()) activeProduct = prefs->GetString("VeskoSeries");
    if (auto* tracking = Services::get<Tracking>()) tracking->Init();

    irv = world().findObjectOfType<ReachabilityVerifier>();
    if (irv)
        irv->setStatusChangedCallback(
            guard(std::function<void(VerifierStatus)>([this](VerifierStatus s) { netStatusChanged(s); })));

    DownloadManager* downloads = DownloadManager::instance.get();
    if (!downloads) {
        logError("The AR scene has no DownloadManager: the content cannot be looked for");
        return;
    }
    // Local content needs no connection, so this route returns before the probe is started and
    // probeAnswered_ stays false.
    if (downloads->HasLocal(productBundlePath(instance->activeProduct))) {
        if (loadLocalAssetsView) loadLocalAssetsView->Show(false);
        OnTrackerStarted();
        return;
    }

    StartRoutine(Init());  // its first step has run when this returns
    // The flag is static: a connection seen by an earlier scene object starts the initialisation
    // here even while this object's probe is still waiting for the verifier.
    if (TthereIsConnection) {
        OnTrackerStarted();
        return;
    }
    // True here when Init did not have to wait for the verifier and ran through within the
    // StartRoutine call, without finding a connection.
    if (probeAnswered_) {
        // Only RetryDownload starts the initialisation from here.
        if (internetErrorView) internetErrorView->Show(false);
        return;
    }
    // The verifier's answer comes from a worker and may land before or after this frame:
    // the decision waits for it instead of taking "not answered yet" for "no connection".
    StartRoutine(StartWhenProbed());
}

Routine ARSceneManager::StartWhenProbed() {
    while (!probeAnswered_) co_await EndOfFrame{};
    if (TthereIsConnection) {
        OnTrackerStarted();
    } else if (internetErrorView) {
        // Only RetryDownload starts the initialisation from here.
        internetErrorView->Show(false);
    }
}

void ARSceneManager::OnTrackerStarted() { StartRoutine(InitializeScene(instance->activeProduct)); }

// With FAILED left over from the first attempt, InitializeScene could skip its wait and report the
// old failure before the new load had answered.
void ARSceneManager::RetryDownload() {
    // A new attempt waits for its own outcome, not for the one of the attempt before.
    assetLoaded = LoadedState::LOADING;
    OnTrackerStarted();
}

Routine ARSceneManager::InitializeScene(std::string product) {
    log("Initializing: " + product);
    if (assetManager) {
        // Started but not awaited: the loader runs alongside this routine, and its outcome is read
        // from assetLoaded, not from the routine's end.
        StartRoutine(assetManager->LoadAndInstantiateObject(activeProduct, product));
    } else {
        logError("The AR scene has no AssetManager: the content cannot be loaded");
        // No loader will report an outcome in this case, so the failure is set here; otherwise the
        // wait below would go on for as long as the state stayed LOADING.
        assetLoaded = LoadedState::FAILED;
    }

    while (assetLoaded == LoadedState::LOADING) co_await EndOfFrame{};
    if (assetLoaded == LoadedState::FAILED) {
        logError("Failed loading asset bundle");
        if (errorDownloadView) errorDownloadView->Show(false);
        if (downloadAssetsView) downloadAssetsView->Hide(false);
        // The local-load panel would otherwise go on announcing a load that is over.
        if (loadLocalAssetsView) loadLocalAssetsView->Hide(false);
    } else {
        log("assetLoaded " + product);
        // The content is placed: an error left up by an earlier attempt would offer a retry
        // that loads it a second time.
        if (internetErrorView && internetErrorView->visible()) internetErrorView->Hide(false);
        if (errorDownloadView && errorDownloadView->visible()) errorDownloadView->Hide(false);
    }
    co_await EndOfFrame{};

    // Nothing in the system reports the data sets' state; a scene can through Set_datasetLoaded.
    while (datasetLoaded == LoadedState::LOADING) co_await EndOfFrame{};
    // Reached only after datasetLoaded has left LOADING, so closing the panel and changing the
    // scene further down depend on that state too. A failed asset load does not end the routine
    // either; it passes through the same wait.
    if (datasetLoaded == LoadedState::FAILED) {
        logError("Failed loading asset bundle");
        if (errorDownloadView) errorDownloadView->Show(false);
    } else {
        log("datasetLoaded " + product);
    }
    co_await EndOfFrame{};
    Close_LoadingPanel();
    // The scene is changed only if a DownloadManager exists and reports its download complete;
    // otherwise the routine ends in the current scene.
    if (DownloadManager::instance && DownloadManager::instance->CheckDownloadComplete()) {
        if (downloadAssetsView) downloadAssetsView->Hide(false);
        world().loadScene("ARScene");
    }
}

void ARSceneManager::UpdateLoadingBar(float progress) {
    if (!downloadAssetsView) return;
    // The panel may be hidden (its object inactive) while local content loads.
    if (auto* handler = downloadAssetsView->sceneObject().getComponentInChildren<DownloadObjectHandler>(true))
        handler->UpdateProgress(progress);
}

void ARSceneManager::ResetLoadingBar(float /*progress*/) { UpdateLoadingBar(0.0f); }

// Switches the panel's object off directly, which is why UpdateLoadingBar has to look among
// inactive objects as well.
void ARSceneManager::Close_LoadingPanel() {
    if (downloadAssetsView) downloadAssetsView->sceneObject().setActive(false);
}

// ---- connectivity probe

bool ARSceneManager::TthereIsConnection = false;
bool ARSceneManager::connectionAttempt = false;

// With no verifier, or one that has already settled, the loop is skipped and the body runs without
// a pause. onFirstFrame can then use the answer in the same frame.
Routine ARSceneManager::Init() {
    while (irv && irv->status() == VerifierStatus::PendingVerification) co_await EndOfFrame{};

    // A checker set in the scene is used as it is; one is created only when the reference is
    // empty.
    if (!internet) {
        logError("Couldn't find internet checker script");
        SceneObject& object = world().createObject("InternetChecker");
        internet = object.addComponent<InternetChecker>();
    }
    const std::string word = internet->CheckStatus();
    log("Returned internet status: " + word);
    connectionAttempt = true;
    applyInternetStatus(word);
    // Set after the word has been applied, because onFirstFrame and StartWhenProbed read
    // TthereIsConnection once they see this flag.
    probeAnswered_ = true;
    // The method is named by a string, so a rename has to change this text together with the entry
    // in describe.
    InvokeRepeating("CheckForInternet", 0.0, 5.0);
}

void ARSceneManager::CheckForInternet() {
    // Once a connection has been seen the re-check does nothing more, so a later loss is noticed
    // only by the next Init. Finding a connection here sets the flag but does not start the
    // initialisation.
    if (TthereIsConnection || !connectionAttempt) return;
    if (!internet) return;  // a re-check scheduled from a probe of an earlier scene object
    const std::string word = internet->CheckStatus();
    connectionAttempt = true;
    applyInternetStatus(word);
}

// Any word other than these three leaves the flag as it was: after "Wifi", an unknown word still
// counts as connected.
void ARSceneManager::applyInternetStatus(const std::string& word) {
    if (word == "Offline") TthereIsConnection = false;
    else if (word == "Wifi" || word == "Data") TthereIsConnection = true;
}

// Only logs the change; the connection flags follow the checker's words, not the verifier's
// status.
void ARSceneManager::netStatusChanged(VerifierStatus newStatus) {
    log(std::string("Internet state changed: ") + verifierStatusName(newStatus));
}

// The connection flags are static, not members of an object, so they are exposed through reading
// lambdas instead of as fields.
void ARSceneManager::describe(TypeBuilder<ARSceneManager>& t) {
    t.field("activeProduct", &ARSceneManager::activeProduct)
        .field("assetManager", &ARSceneManager::assetManager)
        .field("downloadAssetsView", &ARSceneManager::downloadAssetsView)
        .field("errorDownloadView", &ARSceneManager::errorDownloadView)
        .field("loadLocalAssetsView", &ARSceneManager::loadLocalAssetsView)
        .field("internetErrorView", &ARSceneManager::internetErrorView)
        .field("handGesturesView", &ARSceneManager::handGesturesView)
        .field("irv", &ARSceneManager::irv)
        .field("internet", &ARSceneManager::internet)
        .property<bool>("TthereIsConnection", [](const ARSceneManager&) { return TthereIsConnection; }, nullptr)
        .property<bool>("connectionAttempt", [](const ARSceneManager&) { return connectionAttempt; }, nullptr)
        .field("assetLoaded", &ARSceneManager::assetLoaded)
        .field("datasetLoaded", &ARSceneManager::datasetLoaded)
        .op("Set_assetLoaded", &ARSceneManager::Set_assetLoaded)
        .op("Set_datasetLoaded", &ARSceneManager::Set_datasetLoaded)
        .op("OnTrackerStarted", &ARSceneManager::OnTrackerStarted)
        .op("RetryDownload", &ARSceneManager::RetryDownload)
        .op("InitializeScene", &ARSceneManager::InitializeScene)
        .op("UpdateLoadingBar", &ARSceneManager::UpdateLoadingBar)
        .op("ResetLoadingBar", &ARSceneManager::ResetLoadingBar)
        .op("Close_LoadingPanel", &ARSceneManager::Close_LoadingPanel)
        .op("CheckForInternet", &ARSceneManager::CheckForInternet)
        .op("netStatusChanged", &ARSceneManager::netStatusChanged);
}

}  // namespace zk
