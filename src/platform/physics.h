#pragma once
// Physics kind: box and sphere colliders, trigger volumes whose enter, stay and exit
// reports come from overlap tests in every physics step, and raycasts against the
// enabled colliders. There are no rigid bodies: nothing is moved by physics.

#include <limits>
#include <string>

#include <glm/glm.hpp>

#include "platform/scene.h"

namespace zk {

class TypeRegistry;
class World;
template <class T>
class TypeBuilder;

class Collider : public Component {
public:
    bool isTrigger = false;
    glm::vec3 center{0.0f};  // in the object's local space

    // World-space bounds for the broad test.
    virtual void worldBounds(glm::vec3& min, glm::vec3& max) const = 0;
    // Distance along a unit ray to the first surface point (0 when the origin is inside); false on a miss.
    virtual bool intersectRay(glm::vec3 origin, glm::vec3 direction, float maxDistance, float* distance, glm::vec3* normal) const = 0;

    // A collider takes part while it is enabled and its object is active.
    bool participates() const { return isActiveAndEnabled(); }
};

class BoxCollider : public Collider {
public:
    glm::vec3 size{1.0f};

    void worldBounds(glm::vec3& min, glm::vec3& max) const override;
    bool intersectRay(glm::vec3 origin, glm::vec3 direction, float maxDistance, float* distance, glm::vec3* normal) const override;
    static void describe(TypeBuilder<BoxCollider>& t);
};

class SphereCollider : public Collider {
public:
    float radius = 0.5f;

    glm::vec3 worldCenter() const;
    float worldRadius() const;  // radius times the largest axis of the object's scale
    void worldBounds(glm::vec3& min, glm::vec3& max) const override;
    bool intersectRay(glm::vec3 origin, glm::vec3 direction, float maxDistance, float* distance, glm::vec3* normal) const override;
    static void describe(TypeBuilder<SphereCollider>& t);
};

// Whether two colliders overlap (exact for sphere pairs and sphere/box, separating axes for boxes).
bool collidersOverlap(const Collider& a, const Collider& b);

enum class TriggerEvent { Enter, Stay, Exit };

// Implemented by a component that wants the reports of a trigger volume on its object
// (or of a trigger volume that its object's collider touches).
class TriggerReceiver {
public:
    virtual ~TriggerReceiver() = default;
    virtual void onTriggerEnter(Collider& /*other*/) {}
    virtual void onTriggerStay(Collider& /*other*/) {}
    virtual void onTriggerExit(Collider& /*other*/) {}
};

// Delivers one report: to the enabled receivers on the volume's object about `other`, and to
// those on `other`'s object about the volume.
void deliverTriggerReport(Collider& volume, Collider& other, TriggerEvent event);

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, 1.0f};  // unit length
};

struct RaycastHit {
    Collider* collider = nullptr;
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
    float distance = 0.0f;
};

namespace physics {
// Every layer but 2 ("Ignore Raycast").
constexpr unsigned kDefaultRaycastLayers = ~(1u << 2);
}

// The nearest hit of the ray on an enabled collider of an active object on a layer of `layerMask`.
bool raycast(const World& world, const Ray& ray, RaycastHit* hit, float maxDistance = std::numeric_limits<float>::infinity(),
             unsigned layerMask = physics::kDefaultRaycastLayers);

// Adds the trigger stepper to the World: in every physics step each trigger volume is tested
// against every other collider; a pair that starts overlapping is reported as entering, one
// that overlaps in a later step as staying, one that stops (or whose collider goes) as leaving.
void installPhysics(World& world);

void register_physics(TypeRegistry& registry);

}  // namespace zk
