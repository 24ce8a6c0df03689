// Lifecycle hooks: their order within a frame and across frames, physics steps,
// and what disabled Behaviours and inactive objects skip.

#include "engine_fixture.h"
#include <stdexcept>

namespace zk::test {
namespace {

using Lifecycle = EngineTest;

TEST_F(Lifecycle, CreationAndEnableAtLoadThenFirstFrameOnceBeforeEveryFrame) {
    loadText(R"({"name": "Test", "objects": [
        {"name": "A", "components": [{"type": "Recorder", "fields": {"label": "A"}}],
         "children": [{"name": "B", "components": [{"type": "Recorder", "fields": {"label": "B"}}]}]}]})");
    // Every object of the file is in place before any creation hook runs.
    EXPECT_EQ(takeLog(), "A.create A.enable B.create B.enable");

    world->step();
    EXPECT_EQ(takeLog(), "A.first B.first A.frame B.frame A.after B.after");
    world->step();
    EXPECT_EQ(takeLog(), "A.frame B.frame A.after B.after");
}

TEST_F(Lifecycle, ComponentAddedDuringAFrameStartsOnTheNextFrame) {
    struct Spawner : Recorder {
        void onFrame() override {
            Recorder::onFrame();
            if (frames == 1) {
                auto r = std::make_unique<Recorder>();
                r->label = "New";
                sceneObject().addComponent(std::move(r));
            }
        }
    };
    auto s = std::make_unique<Spawner>();
    s->label = "S";
    world->createObject("S").addComponent(std::move(s));
    takeLog();
    world->step();
    EXPECT_EQ(takeLog(), "S.first S.frame New.create New.enable S.after");
    world->step();
    EXPECT_EQ(takeLog(), "New.first S.frame New.frame S.after New.after");
}

TEST_F(Lifecycle, PhysicsStepsEveryFiftiethOfASecondBetweenFirstFrameAndEveryFrame) {
    Recorder& r = recorderOn("P", "P");
    r.logPhysics = true;
    takeLog();
    world->step();  // 1/60 s: no step due yet
    EXPECT_EQ(takeLog(), "P.first P.frame P.after");
    world->step();  // 2/60 s: one step
    EXPECT_EQ(takeLog(), "P.physics P.frame P.after");
}

TEST_F(Lifecycle, PhysicsStepCountOverManyFrames) {
    // With 1/60 s frames the steps due after N frames are floor(N * (1/60) / 0.02) = floor(5N/6).
    const struct {
        int frames;
        int steps;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {6, 5}, {60, 50}, {600, 500}, {601, 500}};
    for (auto c : cases) {
        SCOPED_TRACE("frames " + std::to_string(c.frames));
        World w(registry, std::make_unique<DeterministicClock>());
        auto* r = w.createObject("P").addComponent<Recorder>();
        w.runFrames(c.frames);
        EXPECT_EQ(r->physicsSteps, c.steps);
    }
}

TEST_F(Lifecycle, DisabledBehaviourSkipsEveryHookUntilEnabled) {
    auto rec = std::make_unique<Recorder>();
    rec->label = "D";
    rec->logPhysics = true;
    rec->setEnabled(false);
    auto* r = static_cast<Recorder*>(world->createObject("D").addComponent(std::move(rec)));
    // Creation runs for a disabled Behaviour on an active object; enabling does not.
    EXPECT_EQ(takeLog(), "D.create");
    world->runFrames(3);
    EXPECT_EQ(takeLog(), "");

    r->setEnabled(true);
    EXPECT_EQ(takeLog(), "D.enable");
    world->step();
    EXPECT_EQ(takeLog(), "D.first D.physics D.frame D.after");
    r->setEnabled(false);
    EXPECT_EQ(takeLog(), "D.disable");
    world->runFrames(2);
    EXPECT_EQ(takeLog(), "");
    r->logPhysics = false;
    r->setEnabled(true);
    world->step();
    EXPECT_EQ(takeLog(), "D.enable D.frame D.after") << "the first-frame hook runs only once";
}

TEST_F(Lifecycle, CreationIsDeferredUntilTheObjectFirstBecomesActive) {
    loadText(R"({"name": "Test", "objects": [
        {"name": "Parent", "active": false, "children": [
            {"name": "Child", "components": [{"type": "Recorder", "fields": {"label": "C"}}]}]}]})");
    world->runFrames(2);
    EXPECT_EQ(takeLog(), "");

    SceneObject* parent = world->findByPath("Parent");
    ASSERT_NE(parent, nullptr);
    parent->setActive(true);
    EXPECT_EQ(takeLog(), "C.create C.enable");
    world->step();
    EXPECT_EQ(takeLog(), "C.first C.frame C.after");

    parent->setActive(false);
    EXPECT_EQ(takeLog(), "C.disable");
    world->runFrames(2);
    EXPECT_EQ(takeLog(), "") << "an inactive object's Behaviours get no hooks";
    parent->setActive(true);
    world->step();
    EXPECT_EQ(takeLog(), "C.enable C.frame C.after") << "creation and first frame only once";
}

TEST_F(Lifecycle, BehaviourDisabledByAnEarlierOneSkipsItsHookInTheSameFrame) {
    struct Disabler : Recorder {
        Behaviour* victim = nullptr;
        void onFrame() override {
            Recorder::onFrame();
            victim->setEnabled(false);
        }
    };
    auto& a = recorderOn<Disabler>("A", "A");
    Recorder& b = recorderOn("B", "B");
    a.victim = &b;
    takeLog();
    world->step();
    EXPECT_EQ(takeLog(), "A.first B.first A.frame B.disable A.after");
}


// The every-frame pass keeps registration order while Behaviours come and go during it: one
// enabled again behind the pass's place waits for the next frame, one ahead of it runs in
// this frame, and one marked for destruction ahead of it does not run.
TEST_F(Lifecycle, BehavioursEnabledOrDestroyedDuringTheFramePassKeepTheirPlaces) {
    struct Changer : Recorder {
        std::vector<Behaviour*> enable;
        Behaviour* doomed = nullptr;
        void onFrame() override {
            Recorder::onFrame();
            if (frames != 2) return;
            for (Behaviour* b : enable) b->setEnabled(true);
            if (doomed) world().destroy(doomed);
        }
    };
    Recorder& a = recorderOn("A", "A");
    auto* b = &recorderOn<Changer>("B", "B");
    Recorder& c = recorderOn("C", "C");
    Recorder& d = recorderOn("D", "D");
    b->enable = {&a, &c};
    b->doomed = &d;
    world->step();
    a.setEnabled(false);
    c.setEnabled(false);
    takeLog();
    world->step();
    EXPECT_EQ(takeLog(), "B.frame A.enable C.enable C.frame A.after B.after C.after D.disable D.destroy");
    world->step();
    EXPECT_EQ(takeLog(), "A.frame B.frame C.frame A.after B.after C.after");
}

// Behaviours whose places were compacted away join the list again during the pass: one behind
// the pass's place waits for the next frame, one ahead of it runs in this frame, and one enabled
// and disabled again, or enabled and destroyed, in the same hook never runs (nor is it touched
// once it is gone).
TEST_F(Lifecycle, BehavioursJoiningTheListDuringThePassKeepTheirOrder) {
    struct Changer : Recorder {
        std::vector<Behaviour*> enable;
        Behaviour* flicker = nullptr;
        Behaviour* doomed = nullptr;
        void onFrame() override {
            Recorder::onFrame();
            if (frames != 2) return;
            for (Behaviour* b : enable) b->setEnabled(true);
            flicker->setEnabled(true);
            flicker->setEnabled(false);
            doomed->setEnabled(true);
            world().destroyImmediate(doomed);
        }
    };
    Recorder& a = recorderOn("A", "A");
    auto* b = &recorderOn<Changer>("B", "B");
    Recorder& c = recorderOn("C", "C");
    Recorder& d = recorderOn("D", "D");
    Recorder& e = recorderOn("E", "E");
    Recorder& f = recorderOn("F", "F");
    b->enable = {&a, &e, &c};
    b->flicker = &d;
    b->doomed = &f;
    world->step();
    for (Recorder* r : {&a, &c, &d, &e, &f}) r->setEnabled(false);
    world->collectGarbage();  // outside a frame: the lists lose the places of the disabled ones
    takeLog();
    world->step();
    EXPECT_EQ(takeLog(), "B.frame A.enable E.enable C.enable D.enable D.disable F.enable F.disable F.destroy C.frame "
                         "E.frame A.after B.after C.after E.after");
    world->step();
    EXPECT_EQ(takeLog(), "A.frame B.frame C.frame E.frame A.after B.after C.after E.after");
}

// A hook that throws is logged with the hook and the component, and the frame goes on: the
// Behaviours after it still run that hook and the later phases, and the next frame is whole.
TEST_F(Lifecycle, AnExceptionInAHookIsLoggedAndTheFrameGoesOn) {
    struct Thrower : Recorder {
        std::string throwIn;
        void fail(const char* hook) {
            if (throwIn == hook && frames <= 1) throw std::runtime_error(std::string("broken ") + hook);
        }
        void onFirstFrame() override {
            Recorder::onFirstFrame();
            fail("first");
        }
        void onFrame() override {
            Recorder::onFrame();
            fail("frame");
        }
        void onAfterFrame() override {
            Recorder::onAfterFrame();
            fail("after");
        }
        void onPhysicsStep() override {
            Recorder::onPhysicsStep();
            if (physicsSteps == 1) fail("physics");
        }
    };
    const struct {
        const char* hook;
        const char* logged;
    } cases[] = {{"first", "Exception in first frame of"},
                 {"frame", "Exception in every frame of"},
                 {"after", "Exception in after frame of"},
                 {"physics", "Exception in physics step of"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.hook);
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>());
        LogCapture logs;
        auto t = std::make_unique<Thrower>();
        t->label = "T";
        t->logPhysics = true;
        t->throwIn = k.hook;
        world->createObject("Bad").addComponent(std::move(t));
        Recorder& after = recorderOn("Good", "G");
        after.logPhysics = true;
        takeLog();
        world->step();
        world->step();  // the first physics step is due in the second frame
        EXPECT_EQ(takeLog(), "T.first G.first T.frame G.frame T.after G.after T.physics G.physics T.frame G.frame T.after G.after");
        EXPECT_EQ(logs.count(k.logged), 1u);
        EXPECT_TRUE(logs.contains(std::string("on Bad: broken ") + k.hook));
        world->step();
        EXPECT_EQ(takeLog(), "T.physics G.physics T.frame G.frame T.after G.after");
        EXPECT_EQ(after.frames, 3);
    }
}

}  // namespace
}  // namespace zk::test
