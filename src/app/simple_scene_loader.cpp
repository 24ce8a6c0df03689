/*
 * Passes scene switches to the World, either directly or through coroutines that wait behind the
 * loading canvas. On the waiting path the canvas is shown first, then LoadSL or LoadIL begins the
 * load and gives its request to WaitForLoad, which polls it and hides the canvas. That path needs
 * loadingCanvas to be set.
 */
#include "app/simple_scene_loader.h"

#include <charconv>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

void SimpleSceneLoader::LoadSceneNameWithoutLoading(std::string SceneName) { world().loadScene(SceneName); }
void SimpleSceneLoader::LoadSceneNumberWithoutLoading(int SceneNo) { world().loadScene(SceneNo); }

void SimpleSceneLoader::LoadSceneNameWithLoading(std::string SceneName) {
    world().collectGarbage();
    world().unloadUnusedAssets();
    // Shown before the routine starts: a load that cannot start makes WaitForLoad hide the canvas
    // at once, and showing it afterwards would leave it up.
    loadingCanvas->setActive(true);
    StartRoutine(LoadSL(SceneName));
}

void SimpleSceneLoader::LoadSceneNumberWithLoading(int SceneNo) {
    loadingCanvas->setActive(true);
    StartRoutine(LoadIL(SceneNo));
}

Routine SimpleSceneLoader::LoadSL(std::string sceneS) {
    log("Loading scene");
    // Awaiting the inner routine keeps this one alive until the load is over and the canvas is
    // hidden.
    co_await StartRoutine(WaitForLoad(world().loadSceneAsync(sceneS)));
}

Routine SimpleSceneLoader::LoadIL(int sceneN) {
    log("Loading scene");
    co_await StartRoutine(WaitForLoad(world().loadSceneAsync(sceneN)));
}

// The shortest text that reads back as the same float: "0", "0.45", "0.9".
std::string SimpleSceneLoader::progressLine(float progress) {
    char buffer[32];
    // to_chars writes no terminating zero, so result.ptr marks the end of the text. 32 characters
    // hold any float in this form; 0.45 gives "Progress0.45".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, progress);
    return "Progress" + std::string(buffer, result.ptr);
}

void SimpleSceneLoader::describe(TypeBuilder<SimpleSceneLoader>& t) {
    t.field("loadingCanvas", &SimpleSceneLoader::loadingCanvas)
        .op("LoadSceneNameWithoutLoading", &SimpleSceneLoader::LoadSceneNameWithoutLoading)
        .op("LoadSceneNumberWithoutLoading", &SimpleSceneLoader::LoadSceneNumberWithoutLoading)
        .op("LoadSceneNameWithLoading", &SimpleSceneLoader::LoadSceneNameWithLoading)
        .op("LoadSceneNumberWithLoading", &SimpleSceneLoader::LoadSceneNumberWithLoading)
        .op("LoadSL", &SimpleSceneLoader::LoadSL)
        .op("LoadIL", &SimpleSceneLoader::LoadIL);
}

}  // namespace zk
