// Routines: the first step inside StartRoutine, the phase each wait resumes in,
// stopping, and the end of a Routine with its object or Behaviour.

#include "engine_fixture.h"

namespace zk::test {
namespace {

// The waiting Routine asks isDone() and nothing else, so a test ends the wait by setting done from
// outside.
struct FakeRequest {
    bool done = false;
    bool isDone() const { return done; }
};

// Routines as members, the way the system writes them.
class Runner : public Recorder {
public:
    bool flag = false;
    // Must point at a live counter before Forever() or StopsItself() starts, because both
    // dereference it in their first step. The tests read it to see how many coroutine frames have
    // been destroyed.
    int* freed = nullptr;

    // Leaves one note on each side of a wait, so the position of a note among the hook entries
    // shows the phase in which that wait resumed.
    Routine Phases() {
        note("r.start");
        co_await NextFrame{};
        note("r.next");
        co_await EndOfFrame{};
        note("r.eof");
        co_await NextFrame{};
        note("r.next2");
    }
    // The frame number goes into the note, so a test can pin the exact frame of the resume and not
    // just its order.
    Routine WaitSeconds(double s) {
        co_await Seconds{s};
        note("r.seconds@" + std::to_string(world().time().frameCount));
    }
    Routine WaitFlag() {
        // The lambda captures this and reads the member afresh on each check, so setting flag
        // between two frames is enough to end the wait. The Runner has to outlive the wait.
        co_await WaitUntil{[this] { return flag; }};
        note("r.flag@" + std::to_string(world().time().frameCount));
    }
    // The name is taken by value, so it is kept in the coroutine frame. A reference would dangle
    // after the first wait, since callers pass temporaries made from literals.
    Routine Forever(std::string name) {
        // The loop has no exit, so this local is destroyed only when the suspended frame itself is
        // destroyed. That makes the counter proof that stopping releases the locals and doesn't
        // merely skip the Routine.
        Counted c(*freed);
        for (;;) {
            co_await NextFrame{};
            note(name);
        }
    }
    Routine Inner(int frames) {
        for (int i = 0; i < frames; ++i) co_await NextFrame{};
        note("inner.done@" + std::to_string(world().time().frameCount));
    }
    // Inner(3) runs up to its first wait inside this StartRoutine call, before Outer itself begins
    // to wait on the handle.
    Routine Outer() {
        RoutineHandle inner = StartRoutine(Inner(3));
        co_await inner;
        note("outer.done@" + std::to_string(world().time().frameCount));
    }
    // The shared_ptr parameter is copied into the coroutine frame, so the Routine owns a share of
    // the request until that frame goes.
    Routine Request(std::shared_ptr<FakeRequest> request) {
        co_await request;
        note("r.request@" + std::to_string(world().time().frameCount));
    }
    Routine StopsItself() {
        Counted c(*freed);
        note("s.before");
        co_await NextFrame{};
        // The Routine stops itself while it is running. Its frame can't be destroyed under the
        // code being executed, so the end comes at the following co_await and the note in between
        // is still written.
        StopAllRoutines();
        note("s.stopped");  // the step goes on to its next wait
        co_await NextFrame{};
        note("s.never");
    }
};

class Routines : public EngineTest {
protected:
    // Sets label and freed before addComponent(), as the hooks that run on creation already write
    // to the log. The log is emptied afterwards, so tests start with none of those entries. The
    // World owns the Runner, and the returned reference is good until the object or component is
    // destroyed.
    Runner& runner(const std::string& name = "Run") {
        auto r = std::make_unique<Runner>();
        r->label = name;
        r->freed = &freed;
        auto* raw = static_cast<Runner*>(world->createObject(name).addComponent(std::move(r)));
        takeLog();
        return *raw;
    }
    int freed = 0;
};

TEST_F(Routines, FirstStepRunsInsideStartRoutineAndWaitsResumeInTheirPhase) {
    Runner& r = runner("B");
    // The note is there before any frame has run: StartRoutine() itself executes the code up to
    // the first co_await.
    r.StartRoutine(r.Phases());
    EXPECT_EQ(takeLog(), "r.start");
    world->step();
    // NextFrame resumes after the every-frame hooks, EndOfFrame after the after-frame hooks.
    EXPECT_EQ(takeLog(), "B.first B.frame r.next B.after r.eof");
    // The second NextFrame began at the end of frame 1, so it resumes in frame 2, again between
    // the two hooks.
    world->step();
    EXPECT_EQ(takeLog(), "B.frame r.next2 B.after");
    EXPECT_EQ(r.runningRoutines(), 0u);
}

TEST_F(Routines, RoutineStartedInAnEveryFrameHookWaitsAWholeFrame) {
    struct Starter : Runner {
        void onFrame() override {
            Runner::onFrame();
            // Starts the Routine in the first frame and not again, so the log holds the notes of a
            // single run.
            if (frames == 1) StartRoutine(Phases());
        }
    };
    auto s = std::make_unique<Starter>();
    s->label = "S";
    world->createObject("S").addComponent(std::move(s));
    takeLog();
    // Waiting Routines resume after this hook in the same frame, yet the wait that has just begun
    // must not be picked up by that pass. Hence r.start stands alone here and r.next comes one
    // frame later.
    world->step();
    EXPECT_EQ(takeLog(), "S.first S.frame r.start S.after");
    world->step();
    EXPECT_EQ(takeLog(), "S.frame r.next S.after r.eof");
}

TEST_F(Routines, SecondsCountScaledGameTime) {
    Runner& r = runner();
    world->mutableTime().timeScale = 0.5;
    r.StartRoutine(r.WaitSeconds(1.0));  // 1 s of game time = 2 s = 120 frames of 1/60 s
    // After 119 frames the game clock stands at 119/60 * 0.5, about 0.992 s, just short of the
    // second asked for.
    world->runFrames(119);
    EXPECT_EQ(takeLog().find("r.seconds"), std::string::npos);
    world->step();
    EXPECT_NE(takeLog().find("r.seconds@120"), std::string::npos);
}

TEST_F(Routines, SecondsZeroResumesOnTheNextFrame) {
    Runner& r = runner();
    // Moves the World to frame 1 before the start. A wait that ended inside StartRoutine() would
    // then note @1, while the expected note is @2.
    world->step();
    r.StartRoutine(r.WaitSeconds(0.0));
    world->step();
    EXPECT_NE(takeLog().find("r.seconds@2"), std::string::npos);
}

TEST_F(Routines, WaitUntilResumesInTheFrameTheConditionHolds) {
    Runner& r = runner();
    r.StartRoutine(r.WaitFlag());
    world->runFrames(5);
    EXPECT_EQ(takeLog().find("r.flag"), std::string::npos);
    // Set between frames 5 and 6, so frame 6 is the first one able to see it.
    r.flag = true;
    world->step();
    EXPECT_NE(takeLog().find("r.flag@6"), std::string::npos);
}

TEST_F(Routines, AwaitingAnotherRoutineResumesAfterItEnds) {
    Runner& r = runner();
    r.StartRoutine(r.Outer());
    // Inner starts at frame 0 and uses up its three waits in frames 1, 2 and 3. Outer is resumed
    // one frame after that, in frame 4.
    world->runFrames(5);
    std::string log = takeLog();
    auto inner = log.find("inner.done@3");
    auto outer = log.find("outer.done@4");
    ASSERT_NE(inner, std::string::npos) << log;
    ASSERT_NE(outer, std::string::npos) << log;
    EXPECT_LT(inner, outer);
}

TEST_F(Routines, AwaitingAnAsyncRequestKeepsItAliveUntilDone) {
    Runner& r = runner();
    auto request = std::make_shared<FakeRequest>();
    std::weak_ptr<FakeRequest> weak = request;
    r.StartRoutine(r.Request(request));
    // The raw pointer is the way to reach the request once the test has given up its own share. It
    // is valid only while the Routine holds the other one.
    FakeRequest* raw = request.get();
    request.reset();  // the waiting Routine holds it
    // An ASSERT, because the write through raw further down would touch freed memory if the
    // request were already gone.
    ASSERT_FALSE(weak.expired());
    world->runFrames(3);
    EXPECT_EQ(takeLog().find("r.request"), std::string::npos);
    raw->done = true;
    world->step();
    EXPECT_NE(takeLog().find("r.request@4"), std::string::npos);
    EXPECT_TRUE(weak.expired()) << "the finished Routine let go of the request";
}

TEST_F(Routines, StopAllRoutinesFromOutsideEndsThemAndFreesTheirLocals) {
    Runner& r = runner();
    r.StartRoutine(r.Forever("a"));
    // The handle outlives the Routine it names: after the stop it can still be asked, and answers
    // that the Routine is done.
    RoutineHandle b = r.StartRoutine(r.Forever("b"));
    world->step();
    EXPECT_EQ(takeLog(), "Run.first Run.frame a b Run.after");
    EXPECT_EQ(r.runningRoutines(), 2u);
    // Takes effect before it returns. Both Routines are suspended, so their frames can go at once,
    // and the counter is read without another step.
    r.StopAllRoutines();
    EXPECT_EQ(freed, 2);
    EXPECT_TRUE(b.done());
    EXPECT_EQ(r.runningRoutines(), 0u);
    world->step();
    EXPECT_EQ(takeLog(), "Run.frame Run.after");
}

TEST_F(Routines, StopAllRoutinesFromInsideEndsTheRunningOneAtItsNextWait) {
    Runner& r = runner();
    // This one is suspended when StopsItself() makes its call, so the test covers a waiting
    // Routine and the running one with a single stop.
    r.StartRoutine(r.Forever("other"));
    r.StartRoutine(r.StopsItself());
    // Nothing from "other" yet, since Forever() waits before it writes its first note.
    EXPECT_EQ(takeLog(), "s.before");
    world->step();
    world->step();
    std::string log = takeLog();
    EXPECT_NE(log.find("s.stopped"), std::string::npos) << log;
    EXPECT_EQ(log.find("s.never"), std::string::npos) << log;
    EXPECT_EQ(r.runningRoutines(), 0u);
    EXPECT_EQ(freed, 2);
}

TEST_F(Routines, DeactivatingTheObjectEndsThemDisablingTheBehaviourDoesNot) {
    Runner& r = runner();
    r.StartRoutine(r.Forever("tick"));
    r.setEnabled(false);
    world->step();
    EXPECT_EQ(takeLog(), "Run.disable tick") << "a disabled Behaviour's Routine goes on";
    r.setEnabled(true);
    // Drops what enabling the Behaviour again may have logged, so that the last check sees entries
    // from after the deactivation alone.
    takeLog();

    r.sceneObject().setActive(false);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(r.runningRoutines(), 0u);
    // Activating the object again doesn't bring the Routine back: its frame is gone, and it would
    // have to be started anew.
    r.sceneObject().setActive(true);
    world->step();
    EXPECT_EQ(takeLog().find("tick"), std::string::npos);
}

TEST_F(Routines, DeactivatingTheObjectEndsTheRoutinesOfADisabledBehaviour) {
    Runner& r = runner();
    r.StartRoutine(r.Forever("tick"));
    // The Behaviour is already disabled when its object goes inactive, so the end of its Routines
    // can't depend on the Behaviour changing from enabled to disabled at that moment.
    r.setEnabled(false);
    r.sceneObject().setActive(false);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(r.runningRoutines(), 0u);
}

TEST_F(Routines, DeactivatingAParentEndsTheRoutinesOfItsChildren) {
    SceneObject& parent = world->createObject("Parent");
    auto child = std::make_unique<Runner>();
    // Set by hand, as runner() places its objects at the top level and this one needs a parent.
    child->freed = &freed;
    SceneObject& c = world->createObject("Child");
    c.setParent(&parent);
    auto* r = static_cast<Runner*>(c.addComponent(std::move(child)));
    r->StartRoutine(r->Forever("tick"));
    // The child's own active flag isn't touched. Its Routine ends because the object above it went
    // inactive.
    parent.setActive(false);
    EXPECT_EQ(freed, 1);
}

TEST_F(Routines, DestroyingTheBehaviourInTheMiddleOfAWaitFreesTheLocals) {
    const struct {
        const char* how;
        // A plain function pointer is enough, since the lambdas in the table capture nothing and
        // get the World and the Runner as arguments.
        void (*destroy)(World&, Runner&);
    } cases[] = {
        {"object at end of frame", [](World& w, Runner& r) { w.destroy(&r.sceneObject()); }},
        {"component at end of frame", [](World& w, Runner& r) { w.destroy(&r); }},
        {"object at once", [](World& w, Runner& r) { w.destroyImmediate(&r.sceneObject()); }},
        {"component at once", [](World& w, Runner& r) { w.destroyImmediate(&r); }},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.how);
        freed = 0;
        Runner& r = runner();
        r.StartRoutine(r.Forever("a"));
        world->step();
        EXPECT_EQ(freed, 0);
        c.destroy(*world, r);
        // The two delayed forms take effect at the end of this frame, and the two immediate ones
        // have already done so. Stepping in all four cases lets them share the same checks.
        world->step();
        EXPECT_EQ(freed, 1);
        // Asks the World and not the Runner, because r refers to a destroyed component by now.
        EXPECT_EQ(world->routineCount(), 0u);
    }
}

TEST_F(Routines, RoutineCannotStartOnAnInactiveObject) {
    LogCapture logs;
    Runner& r = runner();
    r.sceneObject().setActive(false);
    // The caller still gets a handle, one that is already done, and the body never begins: r.start
    // is missing from the log.
    RoutineHandle h = r.StartRoutine(r.Phases());
    EXPECT_TRUE(h.done());
    EXPECT_EQ(takeLog(), "Run.disable");
    EXPECT_TRUE(logs.contains("inactive"));
}

TEST_F(Routines, FirstStepThatDestroysItsOwnObjectIsSafe) {
    struct SelfDestroying : Runner {
        Routine Go() {
            Counted c(*freed);
            // Destroys the component whose member function is running. After this line the Routine
            // must not use its members, so the frame has to end at the co_await, before note() is
            // reached.
            world().destroyImmediate(&sceneObject());
            co_await NextFrame{};
            note("never");
        }
    };
    auto s = std::make_unique<SelfDestroying>();
    s->freed = &freed;
    auto* raw = static_cast<SelfDestroying*>(world->createObject("X").addComponent(std::move(s)));
    // raw dangles once this returns, so the checks below use the counter, the log and the World.
    raw->StartRoutine(raw->Go());
    EXPECT_EQ(freed, 1);
    world->runFrames(2);
    EXPECT_EQ(hookLog().find("never"), std::string::npos);
    EXPECT_EQ(world->findByPath("X"), nullptr);
}

// Collecting garbage from a hook or a Routine (a loader does before switching scenes)
// must not disturb the pass that is calling it.
TEST_F(Routines, CollectGarbageInsideTheFrameLeavesThePassIntact) {
    struct Collector : Runner {
        // Collects while the World is going through its Routines, whereas onFrame() below does so
        // while it is calling hooks. Both lists are thus cleaned up in the middle of a pass.
        Routine Collect() {
            for (;;) {
                co_await NextFrame{};
                world().collectGarbage();
            }
        }
        void onFrame() override {
            Runner::onFrame();
            world().collectGarbage();
        }
    };
    // The dead components come first in the World's list, so compacting it would move the live ones.
    std::vector<SceneObject*> doomed;
    for (int i = 0; i < 200; ++i) {
        doomed.push_back(&world->createObject("d" + std::to_string(i)));
        doomed.back()->addComponent<Recorder>()->label = "d";
    }
    auto c = std::make_unique<Collector>();
    c->label = "C";
    c->freed = &freed;
    auto* collector = static_cast<Collector*>(world->createObject("C").addComponent(std::move(c)));
    // Created after the collector, so its entries follow the collector's. If a pass lost its place
    // when the lists shrink, this hook and this Routine would be the ones skipped.
    Runner& last = runner("Last");
    // Routines that end just before the collecting one leave finished entries ahead of it.
    for (int i = 0; i < 3; ++i) last.StartRoutine(last.WaitSeconds(0.0));
    collector->StartRoutine(collector->Collect());
    last.StartRoutine(last.Forever("last.routine"));
    // Destroyed before the frame starts, so the first collection inside the frame already has 200
    // dead components to clear.
    for (auto* d : doomed) world->destroyImmediate(d);
    takeLog();
    world->step();
    std::string log = takeLog();
    EXPECT_NE(log.find("Last.frame"), std::string::npos) << log;
    EXPECT_NE(log.find("last.routine"), std::string::npos) << log;
    // A second frame shows that the lists are still whole after the collections of the first.
    world->step();
    log = takeLog();
    EXPECT_NE(log.find("Last.frame"), std::string::npos) << log;
    EXPECT_NE(log.find("last.routine"), std::string::npos) << log;
}

// ---- repeating calls by name

TEST_F(Routines, InvokeRepeatingCallsAtOnceThenEveryRateUntilDestroyed) {
    Recorder& r = recorderOn("I", "I");
    // The times count from this call and not from the first tick. That tick comes in frame 1, at
    // 1/60 s, yet the second is due at 0.5 s, in frame 30, and not at 31/60 s.
    r.InvokeRepeating("Tick", 0.0, 0.5);
    EXPECT_TRUE(r.IsInvoking("Tick"));
    world->step();  // t = 1/60
    EXPECT_EQ(r.ticks, 1);
    world->runFrames(28);  // t = 29/60 < 0.5
    EXPECT_EQ(r.ticks, 1);
    world->step();  // t = 0.5
    EXPECT_EQ(r.ticks, 2);
    world->runFrames(30);  // t = 1.0
    EXPECT_EQ(r.ticks, 3);

    // Neither disabling the Behaviour nor deactivating its object stops it.
    r.setEnabled(false);
    r.sceneObject().setActive(false);
    // Brings the clock to 1.5 s, when the fourth call is due.
    world->runFrames(30);
    EXPECT_EQ(r.ticks, 4);

    world->destroy(&r.sceneObject());
    // The destruction waits for the end of a frame, after which r dangles. Its ticks can't be read
    // any more, so the test runs two more rates' worth of frames and looks for the object by path.
    world->runFrames(60);
    EXPECT_EQ(world->findByPath("I"), nullptr);
}

TEST_F(Routines, InvokeRepeatingWithADelayAndCancel) {
    Recorder& r = recorderOn("I", "I");
    r.InvokeRepeating("Tick", 1.0, 1.0);
    world->runFrames(59);
    EXPECT_EQ(r.ticks, 0);
    world->step();
    EXPECT_EQ(r.ticks, 1);
    r.CancelInvoke("Tick");
    EXPECT_FALSE(r.IsInvoking("Tick"));
    // Two seconds, long enough for two more calls if the cancel had not worked.
    world->runFrames(120);
    EXPECT_EQ(r.ticks, 1);
}

TEST_F(Routines, InvokeOfAnUnknownOperationIsLoggedAndDropped) {
    LogCapture logs;
    Recorder& r = recorderOn("I", "I");
    r.InvokeRepeating("NoSuchOperation", 0.0, 0.1);
    world->runFrames(2);
    EXPECT_EQ(logs.count("NoSuchOperation"), 1u);
    // The log count alone wouldn't show the drop: the next call would be due at 0.1 s, in frame 6,
    // and just two frames have run.
    EXPECT_FALSE(r.IsInvoking("NoSuchOperation"));
}

}  // namespace
}  // namespace zk::test
