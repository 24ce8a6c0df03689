/*
 * Carries a scene load from a button click to the scene switch, with panels showing the stage
 * reached. The click handlers only start DownloadModel, which does the work across frames: it sets
 * up a bundle manager of its own, obtains the bundle, registers its scene with the World and then
 * polls the load once a frame. The order near the end matters: the bundle is released and the
 * marker files are written before the scene may activate. The manifest and cache checks stand
 * beside this path and pass nothing to it.
 */
#include "content/bundle_scene_loader.h"

#include <charconv>

#include "app/paths.h"
#include "platform/bundle.h"
#include "platform/bundle_manager.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace zk {

Ref<BundleSceneLoader> BundleSceneLoader::instance;

namespace {

// The shortest text that reads back as the same float ("90", "45.5").
std::string floatText(float value) {
    // The shortest form of a float fits easily in 32 characters, so the error code needs no check;
    // to_chars writes no terminating zero, hence the end pointer.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A panel that is not set, or is gone by now, is skipped, so a scene need not provide them all.
void setActiveIfSet(const Ref<SceneObject>& object, bool active) {
    if (SceneObject* o = object.get()) o->setActive(active);
}

}  // namespace

// The setting must end with a slash, because none is inserted. The two addresses differ at their
// end as well: this one closes with a slash, the Android one does not.
std::string BundleSceneLoader::trelmoUrl() { return settings().contentStoreAddress + "Trelmo/"; }
std::string BundleSceneLoader::trelmoAndroidUrl() { return settings().contentStoreAddress + "Trelmo/Android"; }

void BundleSceneLoader::onCreate() { instance = this; }

Routine BundleSceneLoader::DownloadModel(std::string url, std::string bundlename) {
    log("DownloadMOdel");
    auto manager = std::make_unique<BundleManager>();
    manager->SetBaseUri(url);
    // The application's own files replace the server: manifest and bundle come from there.
    manager->UseStreamingAssets();
    // Base address and source are chosen before this call, as it reads the manifest from them.
    auto init = manager->Initialize();
    co_await init;

    setActiveIfSet(downloadingAssetPanel, true);
    // The wait ends on failure too, so success has to be asked for separately.
    if (!init->success()) {
        setActiveIfSet(downloadingAssetPanel, false);
        setActiveIfSet(errorABM, true);
        manager->Dispose();
        logError("Error initializing ABM.");
        co_return;
    }

    auto request = manager->RequestBundle(bundlename);
    co_await request;

    // Hidden before the result is looked at, so that it is off on both paths.
    setActiveIfSet(downloadingAssetPanel, false);
    std::shared_ptr<ContentBundle> bundle = request->bundle();
    if (!bundle) {
        if (!request->error().empty()) logError("No bundle " + bundlename + ": " + request->error());
        setActiveIfSet(InternetDownlaoder, false);
        setActiveIfSet(NointernetConnection, true);
        manager->Dispose();
        co_return;
    }

    setActiveIfSet(InternetDownlaoder, false);
    setActiveIfSet(ProgressBar, true);
    const auto scenes = bundle->scenePaths();
    // back() on an empty list would be undefined.
    if (scenes.empty()) co_return;
    auto key = addBundleScene(world(), bundle, scenes.back());
    // A missing key becomes a null load, so the single check below covers a refused registration
    // and a refused load.
    std::shared_ptr<SceneLoadOperation> load = key ? world().loadSceneAsyncByPath(*key) : nullptr;
    if (!load) co_return;  // the World has logged why
    // Set before the first wait; otherwise the scene could activate before the release step in the
    // loop has run.
    load->allowSceneActivation = false;

    // The progress can stay at 0.9 or above for several frames, but the bundle must be released
    // only once.
    bool released = false;
    while (!load->isDone()) {
        const float progress = load->progress();
        const float percent = progress * 100.0f;
        log("Loading progress: " + floatText(percent) + "%");
        // The number is not rounded: 0.25 shows as "25%", while other values may show several
        // decimals.
        if (loadingpercent) loadingpercent->text = floatText(percent) + "%";
        allowLoading = true;
        // The f suffix matters: the double 0.9 is slightly larger than the float 0.9f, so a
        // progress of exactly 0.9f would fail the comparison.
        if (progress >= 0.9f) {
            isLoading = true;
            if (!released) {
                released = true;
                log("Trying to unload");
                // The scene still reads its assets after this: the asset source opens the
                // file again for them.
                manager->UnloadBundle(bundle);
                manager->Dispose();
                log("Unloaded");
                // Done before activation is allowed, because the new scene may replace this one
                // and end the Routine with it.
                writeMissingMarkerFiles();
            }
            load->allowSceneActivation = true;
        }
        co_await NextFrame{};
    }
}

// Only the number of entries in checkerButtons counts, not their text: three entries give
// downloadchecker0.json to downloadchecker2.json. A file already there keeps its content, and a
// failed write does not stop the others.
void BundleSceneLoader::writeMissingMarkerFiles() {
    const auto folder = folders().persistentData;
    for (std::size_t i = 0; i < checkerButtons.size(); ++i) {
        const auto path = folder / ("downloadchecker" + std::to_string(i) + ".json");
        if (files::exists(path)) continue;
        logError(path.string());
        std::string error;
        if (!files::writeAtomic(path, "false", &error)) logError("Cannot write " + path.string() + ": " + error);
    }
}

// Starts the load without the manifest check that OnClickStartBundle makes first.
void BundleSceneLoader::OnClickYes() {
    const std::string url = trelmoAndroidUrl();
    logError(url);
    logError(kBundleName);
    StartRoutine(DownloadModel(url, kBundleName));
}

bool BundleSceneLoader::openManifestCopy() {
    // Only read to see that it opens; nothing uses what it holds.
    return ContentBundle::openSync(folders().persistentData / kManifestName) != nullptr;
}

// Its answer goes to the log only and does not influence the load, which its callers have started
// by then.
void BundleSceneLoader::logCacheCheck() {
    BundleCache& cache = firstBundleCache();
    cache.cachedVersions(kBundleName);
    const bool cached = cache.isCached(kBundleName, kBundleHash);
    log(std::string("Check if cached: ") + kBundleName + " " + kBundleHash + " " + (cached ? "True" : "False"));
}

void BundleSceneLoader::OnClickStartBundle() {
    // A desktop build keeps the manifest in its streaming-assets folder; no copy is made.
    dbPath = (folders().streamingAssets / kManifestName).string();
    // A manifest that does not open ends the click here: dbPath is set, but no load starts.
    if (!openManifestCopy()) return;
    const std::string url = trelmoAndroidUrl();
    logError(url);
    logError(kBundleName);
    StartRoutine(DownloadModel(url, kBundleName));
    logCacheCheck();
}

void BundleSceneLoader::TestFunction() {
    // Started before the manifest check, unlike in OnClickStartBundle, so a manifest that fails to
    // open suppresses only the cache log.
    StartRoutine(DownloadModel(trelmoUrl(), kBundleName));
    if (!openManifestCopy()) return;
    logCacheCheck();
}

void BundleSceneLoader::AllowSceneLoad() { allowLoading = true; }

void BundleSceneLoader::CleanCache() { firstBundleCache().clear(); }

void BundleSceneLoader::describe(TypeBuilder<BundleSceneLoader>& t) {
    using B = BundleSceneLoader;
    // The strings repeat the members' exact spelling; renaming a member does not change its
    // registered name unless the string is edited too.
    t.field("ProgressBar", &B::ProgressBar)
        .field("InternetDownlaoder", &B::InternetDownlaoder)
        .field("downloadingAssetPanel", &B::downloadingAssetPanel)
        .field("NointernetConnection", &B::NointernetConnection)
        .field("errorABM", &B::errorABM)
        .field("CanvasLoading", &B::CanvasLoading)
        .field("loadingpercent", &B::loadingpercent)
        .field("allowLoading", &B::allowLoading)
        .field("isLoading", &B::isLoading)
        .field("dbPath", &B::dbPath)
        .field("realPath", &B::realPath)
        .field("checkerButtons", &B::checkerButtons)
        .op("OnClickYes", &B::OnClickYes)
        .op("OnClickStartBundle", &B::OnClickStartBundle)
        .op("TestFunction", &B::TestFunction)
        .op("AllowSceneLoad", &B::AllowSceneLoad)
        .op("CleanCache", &B::CleanCache);
}

}  // namespace zk
