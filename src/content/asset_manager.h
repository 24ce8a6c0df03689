#pragma once
// AssetManager: places a product's content in the AR scene. Finds the product's bundle
// in the content folder or has the download manager fetch it, opens it with progress on
// the coordinator's loading bar, instantiates the root object named after the product,
// switches the tracker on, swaps the loading Views for the hand-gestures help, releases
// the bundle and reports the outcome to ARSceneManager as its asset state.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/behaviour.h"
#include "platform/routine.h"

namespace zk {

class BundleOpenRequest;
class ContentBundle;
class SceneObject;

class AssetManager : public Behaviour {
public:
    static Ref<AssetManager> instance;

    // The loading Routine of the AR scene start-up: the bundle assetBundleName from the
    // platform subfolder of the content folder, its root object assetName.
    Routine LoadAndInstantiateObject(std::string assetBundleName, std::string assetName);
    // The bundle from the content folder itself, its root object named after it; no loading
    // bar, no tracker and no Views.
    Routine LoadAndInstantiateObject(std::string assetBundleName);

    void onCreate() override;
    static void describe(TypeBuilder<AssetManager>& t);

    // The percentage shown for an open progress of 0..1: truncated toward zero, not rounded.
    static int loadingPercent(float progress);
    // Where a product file that did not open as a bundle is kept: a hidden name beside it.
    static std::filesystem::path setAsidePath(const std::filesystem::path& uri);

private:
    bool contentIsLocal(const std::string& assetBundleName, const std::string& uri);
    static bool downloadComplete();
    static void showOpenProgress(const BundleOpenRequest& open);
    static bool openedOrFailed(const std::shared_ptr<ContentBundle>& bundle, const std::string& uri);
    static void setAside(const std::string& uri);
    // Instantiates the loaded template (for tracked content: set active first, then the tracker
    // and the Views), releases the bundle and reports the outcome.
    void placeRootObject(SceneObject* asset, const std::string& assetName, ContentBundle& bundle, const std::string& uri,
                         bool asTrackedContent);
};

}  // namespace zk
