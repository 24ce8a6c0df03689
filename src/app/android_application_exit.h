#pragma once
// The Android back key: quits the application or switches to a scene, as the scene sets.

#include <string>

#include "platform/behaviour.h"

namespace zk {

class AndroidApplicationExit : public Behaviour {
public:
    bool directExitApp = false;
    bool directExitToScene = false;
    std::string sceneName;

    void onFrame() override;
    static void describe(TypeBuilder<AndroidApplicationExit>& t);
};

}  // namespace zk
