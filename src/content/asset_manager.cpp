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

}  // namespace

void AssetManager::onCreate() { instance = this; }

int AssetManager::loadingPercent(float progress) { return static_cast<int>(progress * 100.0f); }

Routine AssetManager::LoadAndInstantiateObject(std::string assetBundleName, std::string assetName) {
    // This Routine runs on the coordinator; it ends quietly if this loader goes first.
    Ref<AssetManager> self(this);
    if (refuseBundleName(assetBundleName)) co_return;
    const std::string uri = joinPath(joinPath(Defines::localPath, Defines::platformName), assetBundleName);

    DownloadManager* downloads = DownloadManager::instance.get();
    if (!downloads) {
        logError("The AR scene has no DownloadManager: " + assetBundleName + " cannot be looked for");
        reportOutcome(LoadedState::FAILED);
        co_return;
    }
    if (downloads->HasLocal(uri)) {
        log(assetBundleName + " has local");
    } else {
        StartRoutine(downloads->DownloadAssetsForProduct(assetBundleName));
        while (!(DownloadManager::instance && DownloadManager::instance->CheckDownloadComplete())) {
            co_await EndOfFrame{};
            if (!self) co_return;
        }
    }

    log("Opening asset bundle " + uri);
    auto open = BundleOpenRequest::start(uri);
    while (!open->isDone()) {
        const int percent = loadingPercent(open->progress());
        log("Loading... " + std::to_string(percent));
        updateLoadingBar(static_cast<float>(percent));
        co_await NextFrame{};
        if (!self) co_return;
    }
    updateLoadingBar(100.0f);
    std::shared_ptr<ContentBundle> bundle = open->bundle();
    open.reset();
    if (!bundle) {
        logError("Failed to load asset bundle " + uri);
        reportOutcome(LoadedState::FAILED);
        co_return;
    }

    auto load = BundleObjectRequest::start(world(), bundle, assetName);
    while (!load->isDone()) {
        co_await NextFrame{};
        if (!self) co_return;
    }
    SceneObject* asset = load->asset();
    if (!asset) {
        // The request logged why; without a root object there is nothing to wait for.
        bundle->unload();
        reportOutcome(LoadedState::FAILED);
        co_return;
    }

    log(assetName);
    asset->setActive(true);
    SceneObject* copy = world().instantiate(*asset);
    if (copy) {
        if (auto* tracker = world().findObjectOfType<TrackerBehaviour>(true)) tracker->setEnabled(true);
        if (ARSceneManager* scene = ARSceneManager::instance.get()) {
            if (scene->downloadAssetsView) scene->downloadAssetsView->Hide(false);
            if (scene->loadLocalAssetsView) scene->loadLocalAssetsView->Hide(false);
            if (scene->handGesturesView) scene->handGesturesView->Show(false);
        }
    }
    bundle->unload();
    if (!copy) logError("The root object " + assetName + " of " + uri + " could not be placed in the scene");
    reportOutcome(copy ? LoadedState::SUCCEEDED : LoadedState::FAILED);
}

Routine AssetManager::LoadAndInstantiateObject(std::string assetBundleName) {
    Ref<AssetManager> self(this);
    if (refuseBundleName(assetBundleName)) co_return;
    const std::string uri = Defines::localPath + assetBundleName;
    log(uri);

    DownloadManager* downloads = DownloadManager::instance.get();
    if (!downloads) {
        logError("The AR scene has no DownloadManager: " + assetBundleName + " cannot be looked for");
        reportOutcome(LoadedState::FAILED);
        co_return;
    }
    if (downloads->HasLocal(uri)) {
        log(assetBundleName + " has local");
    } else {
        StartRoutine(downloads->DownloadAssetsForProduct(assetBundleName));
        while (!(DownloadManager::instance && DownloadManager::instance->CheckDownloadComplete())) {
            co_await EndOfFrame{};
            if (!self) co_return;
        }
    }

    logError("Opening asset bundle " + uri);
    auto open = BundleOpenRequest::start(uri);
    co_await open;
    if (!self) co_return;
    std::shared_ptr<ContentBundle> bundle = open->bundle();
    open.reset();
    if (!bundle) {
        logError("Failed to load asset bundle " + uri);
        reportOutcome(LoadedState::FAILED);
        co_return;
    }

    auto load = BundleObjectRequest::start(world(), bundle, assetBundleName);
    while (!load->isDone()) {
        co_await NextFrame{};
        if (!self) co_return;
    }
    SceneObject* copy = load->asset() ? world().instantiate(*load->asset()) : nullptr;
    if (copy) log(assetBundleName);
    bundle->unload();
    reportOutcome(copy ? LoadedState::SUCCEEDED : LoadedState::FAILED);
}

void AssetManager::describe(TypeBuilder<AssetManager>& t) {
    t.op("LoadAndInstantiateObject",
         static_cast<Routine (AssetManager::*)(std::string)>(&AssetManager::LoadAndInstantiateObject));
}

}  // namespace zk
