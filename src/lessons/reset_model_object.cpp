/*
 * Writes a stored pose to the transform of objectEffector, which may be another object than the
 * one carrying this component. The flags pick the space and the parts of the pose; with neither
 * local nor global set, nothing is written.
 */
#include "lessons/reset_model_object.h"

#include "platform/registry.h"

namespace zk {

void ResetModelObject::ResetTransformOrigin() {
    Transform& t = objectEffector->transform();
    if (local) {
        if (resetPosition) t.localPosition = position;
        if (resetRotation) t.localRotation = rotation;
        if (resetScale) t.localScale = scale;
    }
    // The same numbers serve both spaces. Under an unrotated, unscaled parent at x = 5, position x
    // = 2 puts the model at world x = 7 through the local branch; this one then moves it to 2.
    if (global) {
        if (resetPosition) t.setPosition(position);
        if (resetRotation) t.setRotation(rotation);
        // There is no world scale to write: the scale is always the local one.
        if (resetScale) t.localScale = scale;
    }
}

void ResetModelObject::describe(TypeBuilder<ResetModelObject>& t) {
    using R = ResetModelObject;
    t.field("local", &R::local)
        .field("global", &R::global)
        .field("resetPosition", &R::resetPosition)
        .field("resetRotation", &R::resetRotation)
        .field("resetScale", &R::resetScale)
        .field("objectEffector", &R::objectEffector)
        .field("position", &R::position)
        .field("rotation", &R::rotation)
        .field("scale", &R::scale)
        .op("ResetTransformOrigin", &R::ResetTransformOrigin);
}

}  // namespace zk
