/*
 * Runs the loading of a product as a Routine that goes from name check to local lookup or
 * download, then opens the bundle, requests its root object and places a copy. Both loading
 * Routines go through the same helpers in the same order; they differ in the path, the progress
 * display and what happens around the placed object. After each wait they check that the loader
 * still exists, since the scene may have dropped it meanwhile. A helper that returns a refusal or
 * a failure has already reported FAILED, so its caller only has to end.
 */
#include "content/asset_manager.h"

#include <memory>

#include "app/defines.h"
#include "app/paths.h"
#include "ar/ar_scene_manager.h"
#include "content/download_manager.h"
#include "platform/bundle.h"
#include "platform/bundle_manager.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/tracking.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace zk {

Ref<AssetManager> AssetManager::instance;

namespace {

using LoadedState = ARSceneManager::LoadedState;

// Without a scene manager the outcome is dropped and loading goes on as usual.
void reportOutcome(LoadedState state) {
    if (ARSceneManager::instance) ARSceneManager::instance->Set_assetLoaded(state);
}

void updateLoadingBar(float progress) {
    if (ARSceneManager::instance) ARSceneManager::instance->UpdateLoadingBar(progress);
}

// The product key comes from the preferences: it may name nothing but a file of the content folder.
bool refuseBundleName(const std::string& name) {
    if (files::isPlainFileName(name)) return false;
    logError("Not loaded: \"" + name + "\" is not a product key");
    reportOutcome(LoadedState::FAILED);
    return true;
}

// Has to run before contentIsLocal, which uses the DownloadManager instance without checking it.
bool refuseWithoutDownloadManager(const std::string& name) {
    if (DownloadManager::instance) return false;
    logError("The AR scene has no DownloadManager: " + name + " cannot be looked for");
    reportOutcome(LoadedState::FAILED);
    return true;
}

}  // namespace

void AssetManager::onCreate() { instance = this; }

// For example 0.999 gives 99, so the display does not claim 100 early.
int AssetManager::loadingPercent(float progress) { return static_cast<int>(progress * 100.0f); }

// The Routines keep every value that lives across a wait in a local declared at their top,
// and do the work between two waits in plain functions.

bool AssetManager::contentIsLocal(const std::string& assetBundleName, const std::string& uri) {
    if (!DownloadManager::instance->HasLocal(uri)) return false;
    log(assetBundleName + " has local");
    return true;
}

// Tests the instance again because it is polled across waits, during which the manager may have
// gone.
bool AssetManager::downloadComplete() {
    return DownloadManager::instance && DownloadManager::instance->CheckDownloadComplete();
}

void AssetManager::showOpenProgress(const BundleOpenRequest& open) {
    const int percent = loadingPercent(open.progress());
    log("Loading... " + std::to_string(percent));
    updateLoadingBar(static_cast<float>(percent));
}

// "Android/heart" becomes "Android/.heart.damaged": staying in the same folder keeps the move a
// plain rename.
std::filesystem::path AssetManager::setAsidePath(const std::filesystem::path& uri) {
    return uri.parent_path() / ("." + uri.filename().string() + ".damaged");
}

void AssetManager::setAside(const std::string& uri) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // symlink_status does not follow links, so a link, a folder or a missing file is left as it
    // is.
    if (!fs::is_regular_file(fs::symlink_status(uri, ec))) return;
    // A file that does not open as a bundle would count as present for good and be
    // opened again at every attempt; under a hidden name it counts as absent, the next
    // attempt downloads the product again, and the last damaged copy is kept to look at.
    const fs::path aside = setAsidePath(uri);
    // Replaces a copy set aside earlier, so each product keeps at most one.
    fs::rename(uri, aside, ec);
    if (ec) {
        logError("Cannot move the damaged file " + uri + " aside (" + ec.message() + "); removing it");
        // Deleting also frees the name, which is what the next attempt depends on; only the copy
        // for inspection is lost.
        fs::remove(uri, ec);
        return;
    }
    logError("Moved the damaged file " + uri + " aside to " + aside.string() + "; the next attempt downloads it again");
}

bool AssetManager::openedOrFailed(const std::shared_ptr<ContentBundle>& bundle, const std::string& uri) {
    if (bundle) return true;
    logError("Failed to load asset bundle " + uri);
    // Moved away before the failure is reported, so that a retry prompted by the report does not
    // meet the same file again.
    setAside(uri);
    reportOutcome(LoadedState::FAILED);
    return false;
}

void AssetManager::placeRootObject(SceneObject* asset, const std::string& assetName, ContentBundle& bundle, const std::string& uri,
                                   bool asTrackedContent) {
    SceneObject* copy = nullptr;
    if (asset) {
        if (asTrackedContent) {
            log(assetName);
            // The template is activated before it is copied, so the copy is taken from an active
            // object.
            asset->setActive(true);
        }
        copy = world().instantiate(*asset);
        if (!asTrackedContent && copy) log(assetName);
    }
    // Only a placed copy changes the tracker and the Views; after a failure they stay as they
    // were.
    if (copy && asTrackedContent) {
        if (auto* tracker = world().findObjectOfType<TrackerBehaviour>(true)) tracker->setEnabled(true);
        if (ARSceneManager* scene = ARSceneManager::instance.get()) {
            if (scene->downloadAssetsView) scene->downloadAssetsView->Hide(false);
            if (scene->loadLocalAssetsView) scene->loadLocalAssetsView->Hide(false);
            if (scene->handGesturesView) scene->handGesturesView->Show(false);
        }
    }
    // Comes after the copy is made, because the template belongs to this bundle, and runs on the
    // failure path too.
    bundle.unload();
    // Without a root object (the request logged why) or a copy there is nothing to wait for.
    if (asset && !copy) logError("The root object " + assetName + " of " + uri + " could not be placed in the scene");
    reportOutcome(copy ? LoadedState::SUCCEEDED : LoadedState::FAILED);
}

// The strings are taken by value because the Routine outlives the call that starts it: references
// could dangle after the first wait.
Routine AssetManager::LoadAndInstantiateObject(std::string assetBundleName, std::string assetName) {
    // This Routine runs on the coordinator; it ends quietly if this loader goes first.
    Ref<AssetManager> self(this);
    std::string uri;
    std::shared_ptr<BundleOpenRequest> open;
    std::shared_ptr<ContentBundle> bundle;
    std::shared_ptr<BundleObjectRequest> load;

    if (refuseBundleName(assetBundleName) || refuseWithoutDownloadManager(assetBundleName)) co_return;
    // The same folder, platform and name that DownloadManager::Queue joins for saving, so a
    // finished download is found here.
    uri = joinPath(joinPath(Defines::localPath, Defines::platformName), assetBundleName);
    if (!contentIsLocal(assetBundleName, uri)) {
        StartRoutine(DownloadManager::instance->DownloadAssetsForProduct(assetBundleName));
        // The end of this loop does not prove that the file arrived: a failed transfer is erased
        // from the queue, which also counts as complete. The open below then fails and reports it.
        while (!downloadComplete()) {
            co_await EndOfFrame{};
            if (!self) co_return;
        }
    }

    log("Opening asset bundle " + uri);
    open = BundleOpenRequest::start(uri);
    while (!open->isDone()) {
        showOpenProgress(*open);
        co_await NextFrame{};
        if (!self) co_return;
    }
    // The loop ends as soon as the request is done, without showing its last progress, so the full
    // bar is set here.
    updateLoadingBar(100.0f);
    bundle = open->bundle();
    // The bundle is held by its own pointer now, so the request can go; that pointer must last
    // until placeRootObject returns, which gets only a reference.
    open.reset();
    if (!openedOrFailed(bundle, uri)) co_return;

    load = BundleObjectRequest::start(world(), bundle, assetName);
    while (!load->isDone()) {
        co_await NextFrame{};
        if (!self) co_return;
    }
    placeRootObject(load->asset(), assetName, *bundle, uri, true);
}

Routine AssetManager::LoadAndInstantiateObject(std::string assetBundleName) {
    Ref<AssetManager> self(this);
    std::string uri;
    std::shared_ptr<BundleOpenRequest> open;
    std::shared_ptr<ContentBundle> bundle;
    std::shared_ptr<BundleObjectRequest> load;

    if (refuseBundleName(assetBundleName) || refuseWithoutDownloadManager(assetBundleName)) co_return;
    uri = Defines::localPath + assetBundleName;
    log(uri);
    if (!contentIsLocal(assetBundleName, uri)) {
        StartRoutine(DownloadManager::instance->DownloadAssetsForProduct(assetBundleName));
        // Polls the same flag as the other overload, with the same meaning: nothing is pending,
        // whether or not the file came.
        while (!downloadComplete()) {
            co_await EndOfFrame{};
            if (!self) co_return;
        }
    }

    logError("Opening asset bundle " + uri);
    open = BundleOpenRequest::start(uri);
    while (!open->isDone()) {
        co_await NextFrame{};
        if (!self) co_return;
    }
    bundle = open->bundle();
    open.reset();
    if (!openedOrFailed(bundle, uri)) co_return;

    load = BundleObjectRequest::start(world(), bundle, assetBundleName);
    while (!load->isDone()) {
        co_await NextFrame{};
        if (!self) co_return;
    }
    placeRootObject(load->asset(), assetBundleName, *bundle, uri, false);
}

// The cast picks the one-argument overload, since the bare name would be ambiguous; the
// two-argument one is not registered.
void AssetManager::describe(TypeBuilder<AssetManager>& t) {
    t.op("LoadAndInstantiateObject",
         static_cast<Routine (AssetManager::*)(std::string)>(&AssetManager::LoadAndInstantiateObject));
}

}  // namespace zk
