#pragma once
// The galaxy and solar-system lesson: RotateSkybox switches between AR and galaxy view
// and turns the sky; SolarSystemRaycaster names and sounds the planet at the centre of
// the view; RotateTowards keeps an object turned towards a target at a limited rate;
// LaunchSequence runs the shuttle launch for as long as its narration plays.

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "platform/animation.h"
#include "platform/audio_source.h"
#include "platform/behaviour.h"
#include "platform/graphics.h"
#include "platform/ui.h"

namespace zk {

class RotateSkybox : public Behaviour {
public:
    float rotationSpeed = 0.0f;
    Ref<Skybox> cameraSkybox;
    glm::vec3 rotationMovement{0.0f};
    bool isRotateTouch = false;
    float speedH = 2.0f;
    float speedV = 2.0f;
    float yaw = 0.0f;
    float pitch = 0.0f;
    std::vector<std::shared_ptr<Material>> skyboxes;
    int currentSkybox = 0;
    std::shared_ptr<Material> skyboxMaterial;
    Ref<Image> buttonImage;
    std::shared_ptr<Sprite> galaxyIcon;
    std::shared_ptr<Sprite> arViewIcon;
    Ref<Text> buttonText;
    bool isARView = false;
    Ref<Camera> arCam;

    void ClickButtonARGalaxy();
    void ChangeCamFlagDepth();
    void ChangeCamFlagSkybox();

    void onCreate() override;
    void onFirstFrame() override;
    void onPhysicsStep() override;
    static void describe(TypeBuilder<RotateSkybox>& t);
};

class SolarSystemRaycaster : public Behaviour {
public:
    Ref<Text> textHit;
    Ref<Camera> arcam;
    Ref<AudioSource> audioSource;
    bool hitOnce = false;

    void onFirstFrame() override;
    void onPhysicsStep() override;
    static void describe(TypeBuilder<SolarSystemRaycaster>& t);
};

class RotateTowards : public Behaviour {
public:
    Ref<SceneObject> target;
    float speed = 1.0f;  // radians per second

    void onFrame() override;
    static void describe(TypeBuilder<RotateTowards>& t);
};

class LaunchSequence : public Behaviour {
public:
    Ref<Animator> lauchAnim;
    Ref<Button> lauchButton;
    Ref<AudioSource> audioSequence;

    void PlayAudioSequece();
    void onFirstFrame() override;
    void onFrame() override;
    static void describe(TypeBuilder<LaunchSequence>& t);
};

// Turns unit vector `from` towards `to` by at most maxRadians (both non-zero).
glm::vec3 rotateTowards(glm::vec3 from, glm::vec3 to, float maxRadians);

}  // namespace zk
