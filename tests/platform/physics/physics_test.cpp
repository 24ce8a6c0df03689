/*
 * Exercises colliders, trigger reports, ray casts and camera projection on small scenes built by a
 * shared fixture. The trigger tests move, disable or destroy objects, advance the world with
 * step(), and compare the text a Recorder has gathered so far. The overlap, ray cast and
 * projection tests instead call the query functions directly and read the answer at once. Expected
 * numbers rest on default colliders reaching 0.5 from their centre.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/graphics.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {
namespace {

// Records the reports its object's trigger volume receives.
class Recorder : public Component, public TriggerReceiver {
public:
    // Grows over the whole test and is not cleared between steps, so each expectation repeats the
    // full history, including the space that ends each entry.
    std::string log;
    void onTriggerEnter(Collider& o) override { log += "enter:" + o.sceneObject().name + " "; }
    void onTriggerStay(Collider& o) override { log += "stay:" + o.sceneObject().name + " "; }
    void onTriggerExit(Collider& o) override { log += "exit:" + o.sceneObject().name + " "; }
};

class PhysicsWorld : public ::testing::Test {
protected:
    // Types are registered before the world is built from the registry, and physics is installed
    // before a test can call step().
    PhysicsWorld() {
        register_physics(registry);
        register_graphics(registry);
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>(0.02));
        installPhysics(*world);
        scene = &world->createScene("Test");
    }
    SceneObject& object(const std::string& name, glm::vec3 pos) {
        SceneObject& o = world->createObject(name, scene);
        o.transform().localPosition = pos;
        return o;
    }

    // Declared before world, so it is destroyed after it; keep this order.
    TypeRegistry registry;
    std::unique_ptr<World> world;
    Scene* scene = nullptr;
};

TEST_F(PhysicsWorld, OverlapTestsOfEveryShapePair) {
    SceneObject& a = object("A", {0, 0, 0});
    auto* boxA = a.addComponent<BoxCollider>();
    SceneObject& b = object("B", {0, 0, 0});
    auto* sphereB = b.addComponent<SphereCollider>();
    SceneObject& c = object("C", {0, 0, 0});
    auto* boxC = c.addComponent<BoxCollider>();

    struct Case {
        glm::vec3 b, c;
        float cYawDeg;
        bool boxSphere, boxBox;
    };
    // Box half size and sphere radius are both 0.5, so unturned shapes meet up to 1.0 apart: 0.9
    // overlaps and 1.1 does not. For the sphere at (0.9, 0.9) the nearest box corner is (0.5,
    // 0.5), which is 0.566 away and beyond the radius, although each axis alone is within 1.0. A
    // box turned by 45 degrees meets the other up to 1.207, which separates 1.15 from 1.25.
    const Case cases[] = {
        {{0.9f, 0, 0}, {0.9f, 0, 0}, 0, true, true},
        {{1.1f, 0, 0}, {1.1f, 0, 0}, 0, false, false},
        // The sphere near a corner: inside the bounds, outside the box.
        {{0.9f, 0.9f, 0}, {1.1f, 0, 0}, 45, false, true},  // a box turned 45 degrees reaches 0.707 further
        {{0, 0, 0}, {1.15f, 0, 0}, 45, true, true},
        {{0, 0, 0}, {1.25f, 0, 0}, 45, true, false},  // turned, the two boxes touch up to 0.5 + 0.707 apart
    };
    for (const auto& k : cases) {
        // Position and yaw are both set anew for each case, so no case depends on the one before.
        // No step runs in between: the overlap test has to see the transforms as they are at the
        // call.
        b.transform().localPosition = k.b;
        c.transform().localPosition = k.c;
        c.transform().setEulerAngles({0, k.cYawDeg, 0});
        EXPECT_EQ(collidersOverlap(*boxA, *sphereB), k.boxSphere) << k.b.x << "," << k.b.y;
        EXPECT_EQ(collidersOverlap(*boxA, *boxC), k.boxBox) << k.c.x << " yaw " << k.cYawDeg;
    }
    // The centre is 0.49 from the box face at 0.5. A radius scaled by x or y would be 0 and miss,
    // while z gives 0.5 * 3 = 1.5. The arguments are also swapped here, to cover the sphere coming
    // first.
    b.transform().localPosition = {0.99f, 0, 0};
    b.transform().localScale = glm::vec3(0.0f, 0.0f, 3.0f);  // the largest axis scales the radius
    EXPECT_TRUE(collidersOverlap(*sphereB, *boxA));
}

TEST_F(PhysicsWorld, TriggerReportsFollowTheOverlapInEveryStep) {
    SceneObject& volume = object("Volume", {0, 0, 0});
    volume.addComponent<BoxCollider>()->isTrigger = true;
    auto* rec = volume.addComponent<Recorder>();
    SceneObject& card = object("Card", {5, 0, 0});
    auto* cardCollider = card.addComponent<SphereCollider>();

    world->step();
    EXPECT_EQ(rec->log, "");
    card.transform().localPosition = {0.5f, 0, 0};
    // The first step after the move reports the enter, the second the stay; one step gives one
    // report for the pair.
    world->step();
    world->step();
    EXPECT_EQ(rec->log, "enter:Card stay:Card ");
    cardCollider->setEnabled(false);  // a collider switched off leaves
    world->step();
    EXPECT_EQ(rec->log, "enter:Card stay:Card exit:Card ");
    cardCollider->setEnabled(true);
    // Coming back counts as a new enter, not a stay, because the exit ended the earlier overlap.
    world->step();
    card.transform().localPosition = {5, 0, 0};
    world->step();
    EXPECT_EQ(rec->log, "enter:Card stay:Card exit:Card enter:Card exit:Card ");
}

TEST_F(PhysicsWorld, DestroyedColliderIsReportedAsNothingMore) {
    SceneObject& volume = object("Volume", {0, 0, 0});
    volume.addComponent<BoxCollider>()->isTrigger = true;
    auto* rec = volume.addComponent<Recorder>();
    SceneObject& card = object("Card", {0.2f, 0, 0});
    card.addComponent<BoxCollider>();
    world->step();
    // No exit may follow: the receiver would be handed a collider, and read the name of an object,
    // that is already destroyed. Two steps are run so that a delayed report would show as well.
    world->destroyImmediate(&card);
    world->step();
    world->step();
    EXPECT_EQ(rec->log, "enter:Card ");
}

// The stepper keeps the world's colliders between steps: one that joins later, and one whose
// object is switched off and on again, are seen at the next step all the same.
TEST_F(PhysicsWorld, CollidersThatJoinLaterOrAreSwitchedOffAreSeenAtTheNextStep) {
    SceneObject& volume = object("Volume", {0, 0, 0});
    volume.addComponent<BoxCollider>()->isTrigger = true;
    auto* rec = volume.addComponent<Recorder>();
    // This step has to come before Late exists; otherwise the collider would be present from the
    // first step and the late joining would go untested.
    world->step();
    SceneObject& late = object("Late", {0.3f, 0, 0});
    late.addComponent<SphereCollider>();
    world->step();
    EXPECT_EQ(rec->log, "enter:Late ");
    // Switches the whole object off rather than its collider, and expects the same exit and enter
    // as setEnabled gives.
    late.setActive(false);
    world->step();
    EXPECT_EQ(rec->log, "enter:Late exit:Late ");
    late.setActive(true);
    world->step();
    EXPECT_EQ(rec->log, "enter:Late exit:Late enter:Late ");
}

TEST_F(PhysicsWorld, RaycastFromCameraHitsNearestEnabledColliderOnDefaultLayers) {
    SceneObject& cam = object("Camera", {0, 0, 0});
    auto* camera = cam.addComponent<Camera>();
    SceneObject& near = object("Near", {0, 0, 5});
    auto* nearCollider = near.addComponent<SphereCollider>();
    SceneObject& far = object("Far", {0, 0, 10});
    far.addComponent<BoxCollider>();
    world->step();

    RaycastHit hit;
    ASSERT_TRUE(raycast(*world, camera->viewportPointToRay({0.5f, 0.5f}), &hit));
    EXPECT_EQ(&hit.collider->sceneObject(), &near);
    // The sphere's surface is at 5 - 0.5 = 4.5 from the camera, but the ray starts on the near
    // plane, so that distance is taken off.
    EXPECT_NEAR(hit.distance, 4.5f - camera->nearClipPlane, 1e-3f);

    // From here on no step runs between a change and the next ray, so the enabled flag and the
    // layer must take effect immediately.
    nearCollider->setEnabled(false);
    ASSERT_TRUE(raycast(*world, camera->viewportPointToRay({0.5f, 0.5f}), &hit));
    EXPECT_EQ(&hit.collider->sceneObject(), &far);

    far.layer = 2;  // "Ignore Raycast"
    EXPECT_FALSE(raycast(*world, camera->viewportPointToRay({0.5f, 0.5f}), &hit));
    // The mask ~0u has all layer bits set and so brings layer 2 back in. The next call keeps that
    // mask but limits the length to 5, short of the box's front face at 9.5.
    EXPECT_TRUE(raycast(*world, camera->viewportPointToRay({0.5f, 0.5f}), &hit, 100.0f, ~0u));
    EXPECT_FALSE(raycast(*world, camera->viewportPointToRay({0.5f, 0.5f}), &hit, 5.0f, ~0u));

    // A point off the centre misses what sits on the axis.
    EXPECT_FALSE(raycast(*world, camera->viewportPointToRay({0.9f, 0.5f}), &hit, 100.0f, ~0u));
}

TEST_F(PhysicsWorld, CameraProjectionAgreesWithItsRays) {
    Screen::setSize(1280, 720);
    SceneObject& cam = object("Camera", {1, 2, 3});
    // The camera is both moved and turned, so a projection that ignored its position or rotation
    // would fail.
    cam.transform().setEulerAngles({10, 30, 0});
    auto* camera = cam.addComponent<Camera>();
    const glm::vec2 points[] = {{0.5f, 0.5f}, {0.1f, 0.8f}, {0.95f, 0.05f}};
    for (auto vp : points) {
        Ray ray = camera->viewportPointToRay(vp);
        // This local point hides the fixture's world inside the loop. Any distance along the ray
        // must project back to the same pixel; viewport (0.1, 0.8) gives (128, 576).
        glm::vec3 world = ray.origin + ray.direction * 7.0f;
        glm::vec3 screen = camera->worldToScreenPoint(world);
        EXPECT_NEAR(screen.x, vp.x * 1280.0f, 0.05f);
        EXPECT_NEAR(screen.y, vp.y * 720.0f, 0.05f);
        EXPECT_GT(screen.z, 0.0f);
    }
    glm::vec3 centre = camera->worldToScreenPoint(camera->position() + camera->forward() * 4.0f);
    EXPECT_NEAR(centre.x, 640.0f, 0.05f);
    // Depth is measured from the camera's position along its forward axis, unlike the ray cast
    // distance, which starts at the near plane.
    EXPECT_NEAR(centre.z, 4.0f, 1e-3f);
}

}  // namespace
}  // namespace zk
