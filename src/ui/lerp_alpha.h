#pragma once
// Fades a 3D object in and out over one second by the alpha of its renderer's own
// material colour.

#include <glm/glm.hpp>

#include "platform/behaviour.h"
#include "platform/graphics.h"

namespace zk {

class LerpAlpha : public Behaviour {
public:
    float speed = 1.0f;  // kept for the scene; every fade lasts one second
    Ref<Renderer> r;
    glm::vec4 originalColor{1.0f};
    glm::vec4 lerpColor{1.0f, 1.0f, 1.0f, 0.0f};
    glm::vec4 colorStart{1.0f};
    glm::vec4 colorEnd{1.0f};
    float timeSinceStartedLerping = 0.0f;
    bool enableLerp = true;
    bool isFade = false;

    void FadeIn();
    void FadeOut();
    void AlphaStatus();
    void EnableLerp() { enableLerp = true; }

    void onFirstFrame() override;
    void onFrame() override;
    static void describe(TypeBuilder<LerpAlpha>& t);

private:
    float now() const;
};

}  // namespace zk
