#pragma once
// Switches scenes by name or build number, at once or asynchronously behind a loading canvas.

#include <algorithm>
#include <memory>
#include <string>

#include "platform/behaviour.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace zk {

class SimpleSceneLoader : public Behaviour {
public:
    Ref<SceneObject> loadingCanvas;

    void LoadSceneNameWithoutLoading(std::string SceneName);
    void LoadSceneNumberWithoutLoading(int SceneNo);
    void LoadSceneNameWithLoading(std::string SceneName);
    void LoadSceneNumberWithLoading(int SceneNo);
    Routine LoadSL(std::string sceneS);
    Routine LoadIL(int sceneN);

    // Polls a started load until it is done, then hides the loading canvas. Between looks it
    // waits clamp01(progress / 0.9) seconds and one frame. Any request with progress() and
    // isDone() will do; a load that could not start (nullptr) just hides the canvas.
    template <class Load>
    Routine WaitForLoad(std::shared_ptr<Load> load);

    static void describe(TypeBuilder<SimpleSceneLoader>& t);

private:
    static std::string progressLine(float progress);
};

template <class Load>
Routine SimpleSceneLoader::WaitForLoad(std::shared_ptr<Load> load) {
    log(progressLine(load ? load->progress() : 0.0f));
    while (load && !load->isDone()) {
        co_await Seconds{std::clamp(load->progress() / 0.9f, 0.0f, 1.0f)};
        co_await NextFrame{};
    }
    loadingCanvas->setActive(false);
}

}  // namespace zk
