#pragma once
// Switches what makes a piece of AR content visible and touchable: the renderers, colliders
// and canvases of a whole subtree (inactive objects included), and the render layer of
// every object in it.

namespace zk {

class SceneObject;

// Sets the enabled flag of every renderer, then every collider, then every canvas in the
// subtree of root.
void setContentEnabled(SceneObject& root, bool enabled);

// Puts root and every object below it on the given layer.
void setLayerRecursively(SceneObject& root, int layer);

}  // namespace zk
