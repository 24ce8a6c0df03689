/*
 * Polls the back key once per frame and turns a press into one action, chosen by two flags. With
 * neither flag set a press has no effect here.
 */
#include "app/android_application_exit.h"

#include "platform/device.h"
#include "platform/input.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/world.h"

namespace zk {

void AndroidApplicationExit::onFrame() {
    // directExitApp takes precedence: with both flags set a press quits and sceneName is not
    // loaded.
    bool back = Input::instance().keyDown(Key::Back);
    if (directExitApp) {
        if (back) Services::get<Device>()->quit();
    } else if (directExitToScene && back) {
        world().loadScene(sceneName);
    }
}

void AndroidApplicationExit::describe(TypeBuilder<AndroidApplicationExit>& t) {
    t.field("directExitApp", &AndroidApplicationExit::directExitApp)
        .field("directExitToScene", &AndroidApplicationExit::directExitToScene)
        .field("sceneName", &AndroidApplicationExit::sceneName);
}

}  // namespace zk
