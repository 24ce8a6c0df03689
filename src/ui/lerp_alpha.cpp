/*
 * Fades a renderer's material between its original colour and a transparent copy of it. FadeIn and
 * FadeOut only choose the two end colours and restart the clock; onFrame does the blending.
 * onFirstFrame must run first, as it finds the renderer and records the colours.
 */
#include "ui/lerp_alpha.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

float LerpAlpha::now() const { return static_cast<float>(world().time().time); }

void LerpAlpha::onFirstFrame() {
    r = sceneObject().getComponentInChildren<Renderer>();
    // The renderer's own copy, so that objects sharing the material do not fade with this one.
    Material* m = r->material();
    originalColor = m->color;
    lerpColor = glm::vec4(glm::vec3(originalColor), 0.0f);
    // The object begins transparent and fades in without any call.
    colorStart = lerpColor;
    colorEnd = originalColor;
    timeSinceStartedLerping = now();
}

void LerpAlpha::FadeIn() {
    log("FadeIn");
    // The fade starts from full transparency, not from the current colour, so a call in mid-fade
    // jumps.
    colorStart = lerpColor;
    colorEnd = originalColor;
    timeSinceStartedLerping = now();
}

void LerpAlpha::FadeOut() {
    log("FadeOut");
    colorStart = originalColor;
    colorEnd = lerpColor;
    timeSinceStartedLerping = now();
}

void LerpAlpha::AlphaStatus() {
    // isFade is true after a toggle that faded out, so the first call by default fades out. Direct
    // FadeIn and FadeOut calls do not change it.
    if (isFade) {
        FadeIn();
        isFade = false;
    } else {
        FadeOut();
        isFade = true;
    }
}

void LerpAlpha::onFrame() {
    if (!enableLerp || !r) return;
    // A quarter second into a fade-out from alpha 1, t is 0.25 and alpha 0.75; after one second t
    // stays at 1.
    float t = std::clamp(now() - timeSinceStartedLerping, 0.0f, 1.0f);
    r->material()->color = glm::mix(colorStart, colorEnd, t);
}

void LerpAlpha::describe(TypeBuilder<LerpAlpha>& t) {
    t.field("speed", &LerpAlpha::speed)
        .field("r", &LerpAlpha::r)
        .field("originalColor", &LerpAlpha::originalColor)
        .field("lerpColor", &LerpAlpha::lerpColor)
        .field("colorStart", &LerpAlpha::colorStart)
        .field("colorEnd", &LerpAlpha::colorEnd)
        .field("timeSinceStartedLerping", &LerpAlpha::timeSinceStartedLerping)
        .field("enableLerp", &LerpAlpha::enableLerp)
        .field("isFade", &LerpAlpha::isFade)
        .op("FadeIn", &LerpAlpha::FadeIn)
        .op("FadeOut", &LerpAlpha::FadeOut)
        .op("AlphaStatus", &LerpAlpha::AlphaStatus)
        .op("EnableLerp", &LerpAlpha::EnableLerp);
}

}  // namespace zk
