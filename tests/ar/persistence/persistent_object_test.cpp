/*
 * Plays finds and losses of image targets and checks where their content ends up: hidden on its
 * target, shown on it, or kept under the manager's anchor with the reset button visible. The
 * fixtures add the manager and targets and step the world once, which lets the handlers start;
 * each report then acts at once. A target's first loss only hides its content, so many tests use
 * that one up before the part they are about. Front and rear targets take separate slots in the
 * manager, currentPot and currentPrt, while persistentObject names the content that became
 * persistent last.
 */
#include <glm/gtc/quaternion.hpp>

#include "persistence_world.h"

namespace zk {
namespace {

using test::Target;

// True when each component differs by less than 0.00001.
bool near(const glm::vec3& a, const glm::vec3& b) { return glm::all(glm::lessThan(glm::abs(a - b), glm::vec3(1e-5f))); }
// The dot product of unit quaternions is 1 for equal ones and -1 for q and -q, which are the same
// rotation, so only its absolute value is compared.
bool sameRotation(const glm::quat& a, const glm::quat& b) { return std::abs(std::abs(glm::dot(a, b)) - 1.0f) < 1e-5f; }

// Counts the objects in the subtree, root included, that are not on the given layer; 0 means the
// whole subtree is on it.
int layersBelow(const SceneObject& root, int layer) {
    int wrong = root.layer == layer ? 0 : 1;
    for (auto& c : root.children()) wrong += layersBelow(*c, layer);
    return wrong;
}

// Looks at the components' enabled flags and not at the active state of their objects. The canvas
// and collider sit on the inactive label, so this also proves that the handler covers inactive
// children.
void expectShown(const Target& t, bool shown) {
    EXPECT_EQ(t.renderer->enabled(), shown);
    EXPECT_EQ(t.canvas->enabled(), shown);
    EXPECT_EQ(t.collider->enabled(), shown);
}

class FrontTargetTest : public test::PersistenceWorld {
protected:
    void SetUp() override {
        PersistenceWorld::SetUp();
        addManager();
        a = addTarget<PersistentObjectTrackable>("TargetA");
        b = addTarget<PersistentObjectTrackable>("TargetB");
        // The handlers start in this step: they look up the manager, content and narration, note
        // the content's position and hide the front content. Targets and manager must exist before
        // it.
        world().step();
    }
    Target a, b;
};

TEST_F(FrontTargetTest, FirstFrameHidesTheContentAndTheFirstLossMakesNothingPersistent) {
    EXPECT_FALSE(a.content->activeSelf());
    EXPECT_TRUE(near(a.handler->originalPosition, kContentPosition));
    EXPECT_EQ(a.handler->persistentObject.get(), a.content);
    EXPECT_EQ(a.handler->pom.get(), manager);
    EXPECT_EQ(a.handler->audioSource.get(), a.narration);
    EXPECT_EQ(a.trackable->handlerCount(), 1u);

    report(a, TrackingStatus::TRACKED);
    EXPECT_TRUE(a.content->activeSelf());
    expectShown(a, true);
    EXPECT_TRUE(a.narration->isPlaying());
    EXPECT_TRUE(a.handler->isTracked);

    report(a, TrackingStatus::NO_POSE);
    // The message ends in the value firstRun had when the loss came in: True for the first loss,
    // False from the second on. This is what separates hiding from becoming persistent.
    EXPECT_EQ(logs.texts().back(), "OnTrackingLost True");
    EXPECT_FALSE(a.handler->isPersistent);
    EXPECT_EQ(a.content->parent(), a.object);
    expectShown(a, false);
    EXPECT_FALSE(a.narration->isPlaying());
    EXPECT_FALSE(resetButton->activeSelf());
    EXPECT_FALSE(a.handler->firstRun);
}

TEST_F(FrontTargetTest, OnlyDetectedTrackedAndExtendedTrackedCountAsFound) {
    struct Case {
        TrackingStatus status;
        bool found;
    } cases[] = {{TrackingStatus::DETECTED, true},
                 {TrackingStatus::TRACKED, true},
                 {TrackingStatus::EXTENDED_TRACKED, true},
                 {TrackingStatus::LIMITED, false},
                 {TrackingStatus::NO_POSE, false}};
    // Without a manager reference a loss takes the hiding path each time, so the renderer's flag
    // follows the status through the whole table.
    a.handler->pom = nullptr;  // nothing becomes persistent here
    for (auto c : cases) {
        SCOPED_TRACE(trackingStatusName(c.status));
        // Start from the opposite side, so that every case is a change.
        report(a, c.found ? TrackingStatus::NO_POSE : TrackingStatus::TRACKED);
        report(a, c.status);
        EXPECT_EQ(a.handler->isTracked, c.found);
        EXPECT_EQ(a.renderer->enabled(), c.found);
    }
}

TEST_F(FrontTargetTest, FoundThenLostMovesTheContentUnderTheAnchorOnTheLayerWithTheResetButton) {
    // Both rounds share one scene: A goes upright first and is still persistent when B is found in
    // the second round, so the later check on A's parent relies on this order.
    for (bool laidFlat : {false, true}) {
        SCOPED_TRACE(laidFlat ? "laid flat" : "upright");
        Target& t = laidFlat ? b : a;
        t.handler->laidFlat = laidFlat;
        foundAndLostTwice(t);

        EXPECT_EQ(logs.texts().back(), "OnTrackingLost False");
        EXPECT_EQ(t.content->parent(), anchor);
        EXPECT_TRUE(near(t.content->transform().localPosition, glm::vec3(0.0f)));
        EXPECT_TRUE(near(t.content->transform().localScale, glm::vec3(1.0f)));
        // Content laid flat is turned by -90 degrees about X under the anchor; upright content
        // gets the identity, not the 30 degrees about Y it had on its target.
        const glm::quat expected = laidFlat ? glm::quat(glm::radians(glm::vec3(-90.0f, 0.0f, 0.0f))) : glm::quat(1, 0, 0, 0);
        EXPECT_TRUE(sameRotation(t.content->transform().localRotation, expected));
        EXPECT_EQ(layersBelow(*t.content, PersistentObjectManager::kPersistentLayer), 0);
        EXPECT_TRUE(t.content->activeSelf());
        expectShown(t, true);  // the inactive label's canvas and collider too
        EXPECT_TRUE(resetButton->activeSelf());
        EXPECT_EQ(manager->persistentObject.get(), t.content);
        EXPECT_EQ(manager->currentPot.get(), t.handler);
        EXPECT_TRUE(near(manager->previousPosition, kContentPosition));
        EXPECT_TRUE(t.handler->isPersistent);
        // The handler is switched off as long as its content is persistent, and the reset switches
        // it on again.
        EXPECT_FALSE(t.handler->enabled());
        EXPECT_TRUE(t.narration->isPlaying());
    }
    // Finding the second target returned the first one.
    EXPECT_EQ(a.content->parent(), a.object);
}

TEST_F(FrontTargetTest, ResetWhileOutOfViewReturnsTheContentHiddenAtItsOriginalPosition) {
    foundAndLostTwice(a);
    resetButton->getComponent<Button>()->addListener([this] { manager->ResetPersistentObject(); });
    ASSERT_TRUE(resetButton->getComponent<Button>()->press());

    EXPECT_TRUE(logs.contains("Resetting"));
    EXPECT_EQ(a.content->parent(), a.object);
    EXPECT_TRUE(near(a.content->transform().localPosition, kContentPosition));
    // Only the position is restored from the stored original. The rotation becomes the identity
    // and does not go back to the 30 degrees about Y from the set-up.
    EXPECT_TRUE(sameRotation(a.content->transform().localRotation, glm::quat(1, 0, 0, 0)));
    EXPECT_EQ(layersBelow(*a.content, 0), 0);
    EXPECT_FALSE(a.content->activeSelf());
    expectShown(a, false);
    EXPECT_FALSE(a.narration->isPlaying());
    EXPECT_FALSE(resetButton->activeSelf());
    EXPECT_FALSE(manager->persistentObject);
    EXPECT_FALSE(manager->currentPot);
    EXPECT_FALSE(a.handler->isPersistent);
    EXPECT_TRUE(a.handler->enabled());

    // Back on its target it behaves as before: the next find shows it, the next loss keeps it.
    report(a, TrackingStatus::TRACKED);
    EXPECT_TRUE(a.content->activeSelf());
    report(a, TrackingStatus::NO_POSE);
    // One find and one loss are enough here, since the reset does not bring back the special first
    // loss.
    EXPECT_EQ(a.content->parent(), anchor);
}

TEST_F(FrontTargetTest, FoundAgainWhilePersistentStaysUnderTheAnchorAndAResetThenKeepsItShown) {
    foundAndLostTwice(a);
    // The handler is disabled at this point, yet the find is noted: the reset further down leaves
    // the content shown, whereas a reset with the target out of view hides it.
    report(a, TrackingStatus::TRACKED);
    EXPECT_EQ(a.content->parent(), anchor);
    EXPECT_TRUE(a.handler->isPersistent);
    EXPECT_EQ(logs.count("Resetting"), 0u);

    manager->ResetPersistentObject();
    EXPECT_EQ(a.content->parent(), a.object);
    EXPECT_TRUE(near(a.content->transform().localPosition, kContentPosition));
    EXPECT_TRUE(a.content->activeSelf());
    expectShown(a, true);
    EXPECT_TRUE(a.narration->isPlaying());
    EXPECT_EQ(a.content->layer, 0);
}

TEST_F(FrontTargetTest, AnotherTargetFoundReturnsThePersistentOneBeforeItIsShown) {
    foundAndLostTwice(a);
    report(b, TrackingStatus::TRACKED);

    // The find of B triggers the reset of A by itself, once; nobody presses the button here.
    EXPECT_EQ(logs.count("Resetting"), 1u);
    EXPECT_EQ(a.content->parent(), a.object);
    EXPECT_FALSE(a.content->activeSelf());
    EXPECT_FALSE(a.narration->isPlaying());
    EXPECT_FALSE(manager->currentPot);
    EXPECT_FALSE(resetButton->activeSelf());
    EXPECT_TRUE(b.content->activeSelf());
    EXPECT_EQ(b.content->parent(), b.object);
}

TEST_F(FrontTargetTest, AnotherTargetBecomingPersistentReturnsTheFirst) {
    // Uses up the first loss of both targets, so that the next loss of either makes its content
    // persistent.
    for (auto* t : {&a, &b}) {
        report(*t, TrackingStatus::TRACKED);
        report(*t, TrackingStatus::NO_POSE);
    }
    // Both in view; A goes first, then B while A is persistent.
    report(a, TrackingStatus::TRACKED);
    report(b, TrackingStatus::TRACKED);
    report(a, TrackingStatus::NO_POSE);
    ASSERT_EQ(manager->currentPot.get(), a.handler);
    // B was found before A became persistent, so its find had nothing to return. It is B's loss
    // that sends A back, hidden because A is out of view, and then takes the slot.
    report(b, TrackingStatus::NO_POSE);

    EXPECT_EQ(manager->currentPot.get(), b.handler);
    EXPECT_EQ(manager->persistentObject.get(), b.content);
    EXPECT_TRUE(resetButton->activeSelf());
    EXPECT_EQ(a.content->parent(), a.object);
    EXPECT_FALSE(a.content->activeSelf());
    EXPECT_FALSE(a.handler->isPersistent);
    EXPECT_EQ(b.content->parent(), anchor);
}

TEST_F(FrontTargetTest, ResetWithNothingPersistentOnlyLogs) {
    report(a, TrackingStatus::TRACKED);
    const auto before = logs.texts().size();
    manager->ResetPersistentObject();
    auto texts = logs.texts();
    // Exactly one new line: with nothing persistent the call must not touch the target in view,
    // its handler or the button.
    ASSERT_EQ(texts.size(), before + 1);
    EXPECT_EQ(texts.back(), "Resetting");
    EXPECT_TRUE(a.content->activeSelf());
    EXPECT_TRUE(a.handler->enabled());
    EXPECT_FALSE(resetButton->activeSelf());
}

TEST_F(FrontTargetTest, ADestroyedHandlerIsNoLongerRegistered) {
    world().destroyImmediate(static_cast<Component*>(a.handler));
    EXPECT_EQ(a.trackable->handlerCount(), 0u);
    report(a, TrackingStatus::TRACKED);
    // The content was hidden in the first frame, and without a registered handler nothing shows it
    // again on a find.
    EXPECT_FALSE(a.content->activeSelf());
}

class RearTargetTest : public test::PersistenceWorld {
protected:
    void SetUp() override {
        PersistenceWorld::SetUp();
        addManager();
        front = addTarget<PersistentObjectTrackable>("Front");
        rear = addTarget<PersistentReareTrackable>("Rear");
        rear2 = addTarget<PersistentReareTrackable>("Rear2");
        world().step();
    }
    Target front, rear, rear2;
};

TEST_F(RearTargetTest, KeepsItsContentActiveAtStartAndLogsFindsAndTrackedToNoPoseLosses) {
    EXPECT_TRUE(rear.content->activeSelf());
    report(rear, TrackingStatus::TRACKED);
    EXPECT_TRUE(logs.contains("Trackable Rear found"));
    report(rear, TrackingStatus::LIMITED);
    // LIMITED does count as a loss and hides the content, but the log line is written only when
    // the status goes from TRACKED straight to NO_POSE.
    EXPECT_FALSE(logs.contains("Trackable Rear lost"));
    report(rear, TrackingStatus::TRACKED);
    report(rear, TrackingStatus::NO_POSE);
    EXPECT_EQ(logs.count("Trackable Rear lost"), 1u);
    EXPECT_EQ(logs.count("Trackable Rear found"), 2u);
    // LIMITED was the first loss and only hid it; the NO_POSE after the next find kept it.
    EXPECT_EQ(rear.content->parent(), anchor);
    EXPECT_EQ(manager->currentPrt.get(), rear.handler);
}

TEST_F(RearTargetTest, RestartsItsNarrationOnEveryFindAndPausesItWhenLostWhilePersistent) {
    report(rear, TrackingStatus::DETECTED);
    report(rear, TrackingStatus::TRACKED);
    // DETECTED and TRACKED are two finds in a row without a loss between them, and each starts the
    // clip again.
    EXPECT_EQ(rear.narration->playCount(), 2);
    report(rear, TrackingStatus::NO_POSE);
    report(rear, TrackingStatus::TRACKED);
    report(rear, TrackingStatus::NO_POSE);
    ASSERT_TRUE(rear.handler->isPersistent);
    // The loss that makes the content persistent leaves the narration running. Only a further find
    // and loss, with the content already under the anchor, pauses it.
    EXPECT_TRUE(rear.narration->isPlaying());

    report(rear, TrackingStatus::TRACKED);
    EXPECT_TRUE(rear.narration->isPlaying());
    report(rear, TrackingStatus::NO_POSE);
    EXPECT_FALSE(rear.narration->isPlaying());
    EXPECT_EQ(rear.content->parent(), anchor);
}

// A find clears the front slot even when the target found is of the rear kind.
TEST_F(RearTargetTest, FindingItReturnsPersistentFrontContent) {
    foundAndLostTwice(front);
    report(rear, TrackingStatus::TRACKED);
    EXPECT_EQ(front.content->parent(), front.object);
    EXPECT_FALSE(manager->currentPot);
}

TEST_F(RearTargetTest, WithBothKindsPersistentEachResetReturnsOneAndTheOtherKeepsTheButton) {
    foundAndLostTwice(front);
    // The rear target is found (returning the front content), so make the front one
    // persistent again while the rear target is in view, then lose the rear one.
    report(rear, TrackingStatus::TRACKED);
    report(rear, TrackingStatus::NO_POSE);
    report(front, TrackingStatus::TRACKED);
    report(rear, TrackingStatus::TRACKED);
    report(front, TrackingStatus::NO_POSE);
    // Both targets were in view before either was lost, so no find comes in between to return the
    // other's content. The front content goes first and the rear one second, which makes the rear
    // content the latest persistentObject.
    report(rear, TrackingStatus::NO_POSE);
    ASSERT_EQ(manager->currentPot.get(), front.handler);
    ASSERT_EQ(manager->currentPrt.get(), rear.handler);
    EXPECT_EQ(manager->persistentObject.get(), rear.content);

    // The first reset serves the front slot, although the rear content came later. The button has
    // to stay, or the user could not return the content that is left.
    manager->ResetPersistentObject();
    EXPECT_EQ(front.content->parent(), front.object);
    EXPECT_EQ(rear.content->parent(), anchor);
    EXPECT_EQ(manager->persistentObject.get(), rear.content);
    EXPECT_TRUE(resetButton->activeSelf());

    manager->ResetPersistentObject();
    EXPECT_EQ(rear.content->parent(), rear.object);
    EXPECT_FALSE(manager->persistentObject);
    EXPECT_FALSE(resetButton->activeSelf());
}

TEST_F(RearTargetTest, ASecondRearTargetBecomingPersistentReturnsTheFirstRearOneNotTheFront) {
    // Uses up each target's first loss. The finds then all come before the losses, because a find
    // would return content that is already persistent.
    for (auto* t : {&front, &rear, &rear2}) {
        report(*t, TrackingStatus::TRACKED);
        report(*t, TrackingStatus::NO_POSE);
    }
    report(front, TrackingStatus::TRACKED);
    report(rear, TrackingStatus::TRACKED);
    report(rear2, TrackingStatus::TRACKED);
    report(front, TrackingStatus::NO_POSE);
    report(rear, TrackingStatus::NO_POSE);
    report(rear2, TrackingStatus::NO_POSE);

    EXPECT_EQ(manager->currentPot.get(), front.handler);
    EXPECT_EQ(manager->currentPrt.get(), rear2.handler);
    EXPECT_EQ(front.content->parent(), anchor);
    EXPECT_EQ(rear2.content->parent(), anchor);
    // The second rear target displaces only the content in its own slot, so two contents share the
    // anchor: the front one and that of rear2.
    EXPECT_EQ(rear.content->parent(), rear.object);
    EXPECT_FALSE(rear.handler->isPersistent);
    EXPECT_TRUE(rear.handler->enabled());
}

using NoManagerTest = test::PersistenceWorld;

// No manager is added, so the handler has nowhere to move its content, and the second loss hides
// it just like the first.
TEST_F(NoManagerTest, ALostTargetOnlyHides) {
    Target t = addTarget<PersistentObjectTrackable>("Alone");
    world().step();
    foundAndLostTwice(t);
    EXPECT_EQ(t.content->parent(), t.object);
    EXPECT_FALSE(t.handler->isPersistent);
    expectShown(t, false);
}

}  // namespace
}  // namespace zk
