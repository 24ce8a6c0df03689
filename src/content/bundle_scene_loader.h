#pragma once
// BundleSceneLoader: opens a whole scene packed in a content bundle. It initialises a bundle
// manager on the application's streaming-assets folder, requests the named bundle, loads the
// bundle's last scene with its activation held back while showing the progress in percent,
// and at 90 % releases the bundle, writes the marker files (one per entry of
// `checkerButtons`) and lets the scene replace the current one. Its entry points start this
// for the fixed test bundle "tmo_ocean" of the Trelmo product.

#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/routine.h"

namespace zk {

class Text;

class BundleSceneLoader : public Behaviour {
public:
    static constexpr const char* kBundleName = "tmo_ocean";
    static constexpr const char* kManifestName = "tmo_ocean.manifest";
    // The content hash of the test bundle's version that the cache check looks for.
    static constexpr const char* kBundleHash = "9c10a1aa0260efdb72c4d0e756fd37be";

    static Ref<BundleSceneLoader> instance;

    Ref<SceneObject> ProgressBar;
    Ref<SceneObject> InternetDownlaoder;
    Ref<SceneObject> downloadingAssetPanel;
    Ref<SceneObject> NointernetConnection;
    Ref<SceneObject> errorABM;
    Ref<SceneObject> CanvasLoading;
    Ref<Text> loadingpercent;
    bool allowLoading = false;
    bool isLoading = false;
    std::string dbPath;
    std::string realPath;
    std::vector<std::string> checkerButtons;

    // The loading Routine: the bundle `bundlename` of the streaming-assets folder (url names
    // the server folder, which the streaming-assets source replaces).
    Routine DownloadModel(std::string url, std::string bundlename);
    void OnClickYes();
    void OnClickStartBundle();
    void TestFunction();
    void AllowSceneLoad();
    void CleanCache();

    // The Trelmo product's folders on the content server: "…/Trelmo/" and "…/Trelmo/Android".
    static std::string trelmoUrl();
    static std::string trelmoAndroidUrl();

    void onCreate() override;
    static void describe(TypeBuilder<BundleSceneLoader>& t);

private:
    // Opens the manifest copy in the persistent data folder; false when it cannot be opened.
    bool openManifestCopy();
    void logCacheCheck();
    void writeMissingMarkerFiles();
};

}  // namespace zk
