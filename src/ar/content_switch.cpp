/*
 * Applies one setting to a whole subtree: setContentEnabled collects components type by type and
 * sets their flags, while setLayerRecursively walks the children itself.
 */
#include "ar/content_switch.h"

#include <vector>

#include "platform/graphics.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace zk {

namespace {
template <class T>
void setAll(SceneObject& root, bool enabled) {
    std::vector<T*> found;
    // The true argument takes in inactive objects, so content switched while hidden already has
    // the right flags when it is activated.
    root.getComponentsInChildren<T>(found, true);
    for (T* c : found) c->setEnabled(enabled);
}
}  // namespace

void setContentEnabled(SceneObject& root, bool enabled) {
    setAll<Renderer>(root, enabled);
    setAll<Collider>(root, enabled);
    setAll<Canvas>(root, enabled);
}

void setLayerRecursively(SceneObject& root, int layer) {
    root.layer = layer;
    for (const auto& child : root.children()) setLayerRecursively(*child, layer);
}

}  // namespace zk
