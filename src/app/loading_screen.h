#pragma once
// Loads the AR scene through the UI kit's scene loader, and notes the menu button last pressed.

#include <string>

#include "app/scene_loader_view.h"
#include "platform/behaviour.h"

namespace zk {

class LoadingScreen : public Behaviour {
public:
    Ref<SceneLoaderView> _sceneLoader;

    void LoadARScene();
    void ChangeCurrentButton(std::string s);
    static void describe(TypeBuilder<LoadingScreen>& t);
};

}  // namespace zk
