#pragma once
// Flips one SceneObject's own active flag on each call.

#include "platform/behaviour.h"

namespace zk {

class ToggleObject : public Behaviour {
public:
    Ref<SceneObject> go;

    void Toggle() { go->setActive(!go->activeSelf()); }
    static void describe(TypeBuilder<ToggleObject>& t);
};

}  // namespace zk
