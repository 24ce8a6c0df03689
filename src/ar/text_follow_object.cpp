/*
 * Projects this object's position through the camera on every physics step and moves the button to
 * that screen point, with no smoothing; without a button or camera the step is skipped.
 */
#include "ar/text_follow_object.h"

#include "platform/graphics.h"
#include "platform/registry.h"
#include "platform/scene_render/ui_layout.h"
#include "platform/ui.h"

namespace zk {

void TextFollowObject::onPhysicsStep() {
    if (!info || !aRCam) return;
    namePos = aRCam->worldToScreenPoint(transform().position());
    setUiWorldPosition(info->sceneObject(), namePos, Screen::width(), Screen::height());
}

void TextFollowObject::describe(TypeBuilder<TextFollowObject>& t) {
    using S = TextFollowObject;
    t.field("info", &S::info).field("aRCam", &S::aRCam).field("namePos", &S::namePos);
}

}  // namespace zk
