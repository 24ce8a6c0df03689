#pragma once
// ARSceneManager: the coordinator of the AR scene. Takes the scene from its first
// frame to placed content and a running tracker: reads the product key, asks the
// tracker to initialise, chooses between loading the product's bundle from the device
// and downloading it first (after the connectivity probe), and owns the loading,
// error and help Views and the loading bar that the bundle loader drives.

#include <string>

#include "platform/behaviour.h"
#include "platform/reachability.h"
#include "platform/routine.h"

namespace zk {

class AssetManager;
class InternetChecker;
class ReachabilityVerifier;
class View;

class ARSceneManager : public Behaviour {
public:
    enum class LoadedState { SUCCEEDED = 0, FAILED = 1, LOADING = 2 };

    static Ref<ARSceneManager> instance;

    // The product key from the menu: also the bundle's file name and its root object's name.
    std::string activeProduct;
    Ref<AssetManager> assetManager;
    Ref<View> downloadAssetsView;   // download and loading panel; holds the DownloadObjectHandler
    Ref<View> errorDownloadView;    // the content failed to load
    Ref<View> loadLocalAssetsView;  // content already on the device is being loaded
    Ref<View> internetErrorView;    // content must be downloaded and no connection was seen
    Ref<View> handGesturesView;     // help on the touch gestures, once the content is placed

    // ---- connectivity probe
    // A working connection has been seen; both flags keep their values for the whole run.
    static bool TthereIsConnection;
    // The checker has been asked at least once.
    static bool connectionAttempt;
    Ref<ReachabilityVerifier> irv;
    Ref<InternetChecker> internet;

    LoadedState assetLoaded = LoadedState::LOADING;
    LoadedState datasetLoaded = LoadedState::LOADING;

    void Set_assetLoaded(LoadedState state) { assetLoaded = state; }
    void Set_datasetLoaded(LoadedState state) { datasetLoaded = state; }

    // Starts the scene initialisation for the active product.
    void OnTrackerStarted();
    // A button's second try after a failure or a missing connection.
    void RetryDownload();
    // Has the bundle loader place the product's content and waits for the outcome.
    Routine InitializeScene(std::string product);

    // Passes a percentage (0..100) to the loading bar's DownloadObjectHandler.
    void UpdateLoadingBar(float progress);
    // Empties the loading bar; the argument is not used.
    void ResetLoadingBar(float progress);
    void Close_LoadingPanel();

    // Waits until the verifier has settled, asks the checker once and schedules CheckForInternet.
    Routine Init();
    // The repeating re-check: asks again only while no connection has been seen.
    void CheckForInternet();
    // The verifier's status-changed callback.
    void netStatusChanged(VerifierStatus newStatus);

    void onCreate() override;
    void onFirstFrame() override;
    static void describe(TypeBuilder<ARSceneManager>& t);

    // Where the bundle of a product lies: the content folder's platform subfolder.
    static std::string productBundlePath(const std::string& product);

private:
    void applyInternetStatus(const std::string& word);
    // Waits for this scene's first probe answer, then starts the initialisation or shows the
    // internet-error View, so that the start does not depend on how fast the verifier answers.
    Routine StartWhenProbed();

    bool probeAnswered_ = false;  // this scene's probe has asked the checker once
};

const char* loadedStateName(ARSceneManager::LoadedState state);

}  // namespace zk
