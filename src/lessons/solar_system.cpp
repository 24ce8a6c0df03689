/*
 * Drives the sky, the planet labels, the turning objects and the launch of the space lesson
 * through four independent Behaviours. They share no state with one another; each finds or is
 * given its own camera, text, audio or animator. Sky movement and the planet ray run in the
 * physics step, while RotateTowards and LaunchSequence work once per frame. RotateSkybox and
 * SolarSystemRaycaster look up their cameras in onFirstFrame, and their later steps depend on what
 * was found there.
 */
#include "lessons/solar_system.h"

#include <algorithm>
#include <cmath>

#include <glm/gtx/rotate_vector.hpp>

#include "platform/input.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

// ---- RotateSkybox

void RotateSkybox::onCreate() { buttonImage->sprite = galaxyIcon; }

void RotateSkybox::onFirstFrame() {
    SceneObject* mainCamera = world().findWithTag("MainCamera");
    cameraSkybox = mainCamera->getComponent<Skybox>();
    cameraSkybox->material = skyboxMaterial;
    arCam = mainCamera->getComponent<Camera>();
}

void RotateSkybox::ClickButtonARGalaxy() {
    if (isARView) ChangeCamFlagSkybox();
    else ChangeCamFlagDepth();
}

// The button shows where the next click leads, not the present view: in the AR view it carries the
// galaxy icon and "Space", in the galaxy view the AR icon and "AR".
void RotateSkybox::ChangeCamFlagDepth() {
    arCam->clearFlags = Camera::ClearFlags::Depth;
    buttonImage->sprite = galaxyIcon;
    buttonText->text = "Space";
    isARView = true;
}

void RotateSkybox::ChangeCamFlagSkybox() {
    arCam->clearFlags = Camera::ClearFlags::Skybox;
    buttonImage->sprite = arViewIcon;
    buttonText->text = "AR";
    isARView = false;
    // Steps before use, so each entry into the galaxy view shows the next sky. With three skies, 0
    // leads to 1, and 2 leads to 3, which wraps to 0. The list needs at least one entry, since
    // at(0) throws on an empty one.
    ++currentSkybox;
    if (currentSkybox >= static_cast<int>(skyboxes.size())) currentSkybox = 0;
    cameraSkybox->material = skyboxes.at(static_cast<std::size_t>(currentSkybox));
}

void RotateSkybox::onPhysicsStep() {
    if (isARView) return;
    const Input& input = Input::instance();
    // A held pointer without isRotateTouch falls to the other branch, so the slow drift goes on
    // under it.
    if (input.pointerHeld() && isRotateTouch) {
        yaw += speedH * input.axis("Mouse X");
        pitch -= speedV * input.axis("Mouse Y");
        transform().setEulerAngles({pitch, yaw, 0.0f});
        // The sky turns under the finger as this object does.
        if (cameraSkybox) cameraSkybox->rotation = transform().rotation();
    } else if (cameraSkybox) {
        // The sky turns slowly, not the camera: a turning camera would take the planets out of
        // the galaxy view and leave the AR view looking away from its panel.
        const glm::vec3 degrees = rotationSpeed * rotationMovement * static_cast<float>(world().time().fixedDeltaTime);
        // The step is scaled by the fixed time step: speed 1 and movement (0, 2, 0) at 0.02 s give
        // 0.04 degrees about y. Multiplying on the left turns the sky about the fixed axes, not
        // its own turned ones, and normalizing keeps rounding errors from building up over many
        // steps.
        cameraSkybox->rotation = glm::normalize(glm::quat(glm::radians(degrees)) * cameraSkybox->rotation);
    }
}

void RotateSkybox::describe(TypeBuilder<RotateSkybox>& t) {
    using R = RotateSkybox;
    t.field("rotationSpeed", &R::rotationSpeed)
        .field("cameraSkybox", &R::cameraSkybox)
        .field("rotationMovement", &R::rotationMovement)
        .field("isRotateTouch", &R::isRotateTouch)
        .field("speedH", &R::speedH)
        .field("speedV", &R::speedV)
        .field("yaw", &R::yaw)
        .field("pitch", &R::pitch)
        .field("skyboxes", &R::skyboxes)
        .field("currentSkybox", &R::currentSkybox)
        .field("skyboxMaterial", &R::skyboxMaterial)
        .field("buttonImage", &R::buttonImage)
        .field("galaxyIcon", &R::galaxyIcon)
        .field("arViewIcon", &R::arViewIcon)
        .field("buttonText", &R::buttonText)
        .field("isARView", &R::isARView)
        .field("arCam", &R::arCam)
        .op("ClickButtonARGalaxy", &R::ClickButtonARGalaxy)
        .op("ChangeCamFlagDepth", &R::ChangeCamFlagDepth)
        .op("ChangeCamFlagSkybox", &R::ChangeCamFlagSkybox);
}

// ---- SolarSystemRaycaster

void SolarSystemRaycaster::onFirstFrame() {
    if (SceneObject* camera = world().find("ARCamera")) arcam = camera->getComponent<Camera>();
}

void SolarSystemRaycaster::onPhysicsStep() {
    if (!arcam) return;
    RaycastHit hit;
    // hitOnce is cleared only when the ray hits nothing, so an unbroken stretch of hits plays one
    // sound, however long the view rests there.
    if (raycast(world(), arcam->viewportPointToRay({0.5f, 0.5f}), &hit)) {
        SceneObject& picked = hit.collider->sceneObject();
        textHit->text = picked.name;
        audioSource = picked.getComponent<AudioSource>();
        // A planet without an audio source is named but stays silent.
        if (audioSource && !audioSource->isPlaying() && !hitOnce) {
            audioSource->PlayOneShot(audioSource->clip);
            hitOnce = true;
        }
    } else {
        textHit->text.clear();
        hitOnce = false;
    }
}

void SolarSystemRaycaster::describe(TypeBuilder<SolarSystemRaycaster>& t) {
    t.field("textHit", &SolarSystemRaycaster::textHit)
        .field("arcam", &SolarSystemRaycaster::arcam)
        .field("audioSource", &SolarSystemRaycaster::audioSource)
        .field("hitOnce", &SolarSystemRaycaster::hitOnce);
}

// ---- RotateTowards

glm::vec3 rotateTowards(glm::vec3 from, glm::vec3 to, float maxRadians) {
    glm::vec3 a = glm::normalize(from), b = glm::normalize(to);
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN; the
    // clamp prevents that.
    float angle = std::acos(std::clamp(glm::dot(a, b), -1.0f, 1.0f));
    if (angle <= maxRadians) return b;
    glm::vec3 axis = glm::cross(a, b);
    // The cross product of opposite vectors has almost no length and cannot be normalized. The
    // replacement uses the y axis unless a itself is nearly vertical, where that product would
    // vanish as well.
    if (glm::length(axis) < 1e-6f) {
        // Opposite directions: any axis at right angles will do.
        axis = glm::cross(a, std::abs(a.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0));
    }
    // From (0, 0, 1) to (1, 0, 0) with a limit of 0.1, the angle is about 1.571 and the axis (0,
    // 1, 0), so the result is about (0.0998, 0, 0.995).
    return glm::rotate(a, maxRadians, glm::normalize(axis));
}

void RotateTowards::onFrame() {
    glm::vec3 wanted = target->transform().position() - transform().position();
    // A target at the same point gives no direction, and normalizing a zero vector would divide by
    // zero.
    if (glm::length(wanted) < 1e-6f) return;
    glm::vec3 dir = rotateTowards(transform().forward(), wanted, speed * static_cast<float>(world().time().deltaTime));
    transform().lookAt(transform().position() + dir, {0.0f, 1.0f, 0.0f});
}

void RotateTowards::describe(TypeBuilder<RotateTowards>& t) {
    t.field("target", &RotateTowards::target).field("speed", &RotateTowards::speed);
}

// ---- LaunchSequence

void LaunchSequence::onFirstFrame() {
    lauchButton = sceneObject().getComponent<Button>();
    audioSequence = sceneObject().getComponent<AudioSource>();
}

void LaunchSequence::PlayAudioSequece() {
    // Starting the audio here is what keeps the launch animation running: onFrame goes back to the
    // idle one as soon as it finds the audio silent.
    audioSequence->Play();
    lauchAnim->Play("ShuttleAnim");
    lauchButton->interactable = false;
}

void LaunchSequence::onFrame() {
    // Once the narration ends, and also before the first launch, the idle animation is requested
    // and the button opened on each frame.
    if (audioSequence->isPlaying()) return;
    lauchAnim->Play("idleLaunch");
    lauchButton->interactable = true;
}

void LaunchSequence::describe(TypeBuilder<LaunchSequence>& t) {
    t.field("lauchAnim", &LaunchSequence::lauchAnim)
        .field("lauchButton", &LaunchSequence::lauchButton)
        .field("audioSequence", &LaunchSequence::audioSequence)
        .op("PlayAudioSequece", &LaunchSequence::PlayAudioSequece);
}

}  // namespace zk
