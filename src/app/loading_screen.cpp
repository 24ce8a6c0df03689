/*
 * Gives scene buttons two independent operations: one passes a fixed scene name to the linked
 * loader, the other records a button name in the preferences.
 */
#include "app/loading_screen.h"

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/services.h"

namespace zk {

void LoadingScreen::LoadARScene() { _sceneLoader->LoadScene("ARScene"); }

// Each press overwrites the previous name under "buttonName".
void LoadingScreen::ChangeCurrentButton(std::string s) {
    log("Button pressed: " + s);
    Services::get<PrefStore>()->SetString("buttonName", s);
}

void LoadingScreen::describe(TypeBuilder<LoadingScreen>& t) {
    t.field("_sceneLoader", &LoadingScreen::_sceneLoader)
        .op("LoadARScene", &LoadingScreen::LoadARScene)
        .op("ChangeCurrentButton", &LoadingScreen::ChangeCurrentButton);
}

}  // namespace zk
