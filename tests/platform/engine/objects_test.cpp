// Finding, instantiating and destroying objects; references after destruction;
// survivors of scene switches; asynchronous scene loads; unused assets.

#include <thread>

#include "engine_fixture.h"

namespace zk::test {
namespace {

// Holds references of every kind, to see which ones a copy remaps.
class Holder : public Behaviour {
public:
    // The remap test points inner, innerRecorder and list[0] into the copied subtree, and outer
    // and list[1] outside it, so one copy shows both outcomes side by side.
    Ref<SceneObject> inner;
    Ref<SceneObject> outer;
    Ref<Recorder> innerRecorder;
    std::vector<Ref<SceneObject>> list;
    int number = 0;
    static void describe(TypeBuilder<Holder>& t) {
        t.field("inner", &Holder::inner)
            .field("outer", &Holder::outer)
            .field("innerRecorder", &Holder::innerRecorder)
            .field("list", &Holder::list)
            .field("number", &Holder::number);
    }
};

class Objects : public EngineTest {
protected:
    // Registering Holder under this name lets scene JSON create it with "type": "Holder" and fill
    // its described fields. It has to happen before a test loads such a scene.
    Objects() { registry.add<Holder>("Holder"); }
};

TEST_F(Objects, FindByNamePathTagAndType) {
    // The scene sets traps on purpose. Two objects are called Hand, two carry the tag Player, and
    // the first object in the list is inactive, so a search that ignores order or activity returns
    // a different object than expected.
    loadText(R"({"name": "Test", "objects": [
        {"name": "Hidden", "active": false, "tag": "Player", "components": [{"type": "Recorder", "fields": {"label": "hidden"}}]},
        {"name": "Root", "children": [
            {"name": "Arm", "tag": "Player", "children": [{"name": "Hand"}]},
            {"name": "Off", "active": false, "children": [{"name": "Deep"}]}]},
        {"name": "Hand", "components": [{"type": "Recorder", "fields": {"label": "second"}}]},
        {"name": "Last", "components": [{"type": "Recorder", "fields": {"label": "third"}}]}]})");
    ASSERT_NE(world->find("Hand"), nullptr);
    // The walk goes down into children before it moves to the next root. The Hand under Root/Arm
    // therefore comes before the root object Hand, although that one is less deep.
    EXPECT_EQ(world->find("Hand")->path(), "Root/Arm/Hand") << "the first in hierarchy order";
    // Given a name with slashes, find treats it as a path from a root.
    EXPECT_EQ(world->find("Root/Arm/Hand"), world->findByPath("Root/Arm/Hand"));
    EXPECT_EQ(world->find("Hidden"), nullptr) << "find skips inactive objects";
    // Deep is not switched off itself. Its parent Off is, and that is enough for find to skip it.
    EXPECT_EQ(world->find("Root/Off/Deep"), nullptr);
    EXPECT_NE(world->findByPath("Root/Off/Deep"), nullptr) << "findByPath finds inactive ones";
    EXPECT_NE(world->findByPath("Hidden"), nullptr);
    EXPECT_EQ(world->findByPath("Root/Nothing"), nullptr);
    EXPECT_EQ(world->findByPath("Arm"), nullptr) << "a path starts at a root";

    // Hidden has the same tag and comes earlier, but it is inactive, so the tag search goes on to
    // Arm and the list holds one entry instead of two.
    EXPECT_EQ(world->findWithTag("Player"), world->findByPath("Root/Arm"));
    EXPECT_EQ(world->findAllWithTag("Player").size(), 1u);

    auto* first = world->findObjectOfType<Recorder>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->label, "second") << "the first active one";
    // Passing true lets inactive objects take part. Hidden is then first in hierarchy order, and
    // the count below rises from 2 to 3.
    EXPECT_EQ(world->findObjectOfType<Recorder>(true)->label, "hidden");
    EXPECT_EQ(world->findObjectsOfType<Recorder>().size(), 2u);
    EXPECT_EQ(world->findObjectsOfType<Recorder>(true).size(), 3u);
    // Holder is a registered type, but no object in this scene carries one, so the search ends in
    // null.
    EXPECT_EQ(world->findObjectOfType<Holder>(), nullptr);
}

// A world position is where the parents' position, rotation and scale put the point, worked
// out by hand for one chain and against the parents' matrices for a deeper, skewed one.
TEST_F(Objects, WorldPositionsFollowEveryParent) {
    SceneObject& arm = world->createObject("Arm");
    arm.transform().localPosition = {1, 0, 0};
    arm.transform().localRotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    arm.transform().localScale = {2, 2, 2};
    SceneObject& hand = world->createObject("Hand");
    hand.setParent(&arm, false);
    hand.transform().localPosition = {1, 0, 0};
    // The parent's scale applies first, then its rotation, then its position. (1,0,0) scaled by 2
    // is (2,0,0), turned 90 degrees about z it is (0,2,0), and moved by the arm's (1,0,0) it is
    // (1,2,0).
    const glm::vec3 handAt = hand.transform().position();
    EXPECT_NEAR(handAt.x, 1.0f, 1e-5f);
    EXPECT_NEAR(handAt.y, 2.0f, 1e-5f);
    EXPECT_NEAR(handAt.z, 0.0f, 1e-5f);

    SceneObject* parent = &hand;
    for (int i = 0; i < 4; ++i) {
        SceneObject& next = world->createObject("Link" + std::to_string(i));
        next.setParent(parent, false);
        // Each link gets different values, so a mistake at one level cannot cancel out at another.
        // Link0 sits at (-0.5, 1.5, 0) with scale (1, 0.5, 2), and Link3 at (0.4, 1.5, -0.75) with
        // scale (2.5, 0.5, 1.25).
        next.transform().localPosition = {0.3f * i - 0.5f, 1.5f, -0.25f * i};
        // These four numbers do not form a unit quaternion (for i = 0 the squares add up to 0.94),
        // so they are normalized to give a pure rotation.
        next.transform().localRotation = glm::normalize(glm::quat(0.9f, 0.1f * i, -0.3f, 0.2f));
        next.transform().localScale = {1.0f + 0.5f * i, 0.5f, 2.0f - 0.25f * i};  // unequal: the chain skews
        parent = &next;
    }
    // glm matrices are stored by column, so index 3 is the translation column. Building a vec3
    // from it drops the w component.
    const glm::vec3 byMatrices(parent->transform().localToWorldMatrix()[3]);
    const glm::vec3 at = parent->transform().position();
    // The tolerance grows with the expected value, because float error does too: near 0 it is
    // 1e-4, and for a coordinate of 9 it is 1e-3.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k], byMatrices[k], 1e-4f * (1.0f + std::abs(byMatrices[k]))) << k;
}

TEST_F(Objects, InstantiateRemapsInternalReferencesAndKeepsExternalOnes) {
    // References are written both ways, by id and by object path, and some point to Part, which
    // appears later in the text than the Holder using it. The null in the list checks that an
    // empty entry keeps its place.
    loadText(R"({"name": "Test", "objects": [
        {"name": "Outside", "id": "out"},
        {"name": "Template", "components": [
            {"type": "Holder", "fields": {"inner": {"id": "part"}, "outer": {"id": "out"},
                "innerRecorder": {"object": "Template/Part"}, "number": 7,
                "list": [{"id": "part"}, {"object": "Outside"}, null]}}],
         "children": [{"name": "Part", "id": "part", "components": [{"type": "Recorder", "fields": {"label": "P"}}]}]}]})");
    SceneObject* original = world->findByPath("Template");
    ASSERT_NE(original, nullptr);
    auto* src = original->getComponent<Holder>();
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(src->inner.get(), world->findByPath("Template/Part"));
    // Loading has already logged the original's create and enable. Emptying the log here means the
    // comparison after instantiate sees the copy's calls alone.
    takeLog();

    SceneObject* copy = world->instantiate(*original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_EQ(takeLog(), "P.create P.enable") << "the copy is live at once";
    auto* h = copy->getComponent<Holder>();
    ASSERT_NE(h, nullptr);
    // Part is looked up through the copy itself. A world path of Template/Part still leads to the
    // original, as the checks further down show.
    SceneObject* copiedPart = copy->findChild("Part");
    ASSERT_NE(copiedPart, nullptr);
    EXPECT_EQ(h->number, 7);
    EXPECT_EQ(h->inner.get(), copiedPart);
    // A component reference has to move to the matching component on the copied part. Keeping the
    // original's Recorder here would let the copy act on the template.
    EXPECT_EQ(h->innerRecorder.get(), copiedPart->getComponent<Recorder>());
    EXPECT_EQ(h->outer.get(), world->findByPath("Outside"));
    ASSERT_EQ(h->list.size(), 3u);
    EXPECT_EQ(h->list[0].get(), copiedPart);
    EXPECT_EQ(h->list[1].get(), world->findByPath("Outside"));
    EXPECT_FALSE(h->list[2]);
    // The original is untouched.
    EXPECT_EQ(src->inner.get(), world->findByPath("Template/Part"));
    // Remapping must write to the copy's fields and leave the source alone. If it changed the
    // source instead, the template would point into its first copy, and later copies would inherit
    // that.
    EXPECT_NE(src->inner.get(), copiedPart);

    SceneObject& parent = world->createObject("Parent");
    SceneObject* under = world->instantiate(*original, &parent);
    EXPECT_EQ(under->parent(), &parent);
    EXPECT_EQ(under->path(), "Parent/Template");
}

TEST_F(Objects, InstantiatingAnInactiveTemplateDefersCreation) {
    loadText(R"({"name": "Test", "objects": [
        {"name": "Template", "active": false, "components": [{"type": "Recorder", "fields": {"label": "T"}}]}]})");
    // The log is not emptied after loading, so the empty string below covers both steps: neither
    // the inactive template nor its inactive copy has run a hook.
    SceneObject* copy = world->instantiate(*world->findByPath("Template"));
    EXPECT_EQ(takeLog(), "");
    // Switching on the copy runs the postponed create and then enable. The template stays
    // inactive, so each entry appears once.
    copy->setActive(true);
    EXPECT_EQ(takeLog(), "T.create T.enable");
}

TEST_F(Objects, DestroyAtTheEndOfTheFrameCallsDisableAndDestroyOnce) {
    // The base onFrame is called first, so K.frame is logged like that of an ordinary Recorder
    // before the destroy requests are made.
    struct Killer : Recorder {
        SceneObject* victim = nullptr;
        void onFrame() override {
            Recorder::onFrame();
            world().destroy(victim);
            world().destroy(victim);  // a second request changes nothing
        }
    };
    Recorder& v = recorderOn("Victim", "V");
    // Both references are taken while the victim is alive. After the step they are the means to
    // ask whether it still exists, since the plain reference v must not be touched any more.
    Ref<SceneObject> victimRef(&v.sceneObject());
    Ref<Recorder> recorderRef(&v);
    // The killer is set up completely before addComponent takes ownership of it. From then on the
    // world owns it, and the test keeps just the returned pointer.
    auto k = std::make_unique<Killer>();
    k->label = "K";
    k->victim = &v.sceneObject();
    auto* killer = static_cast<Killer*>(world->createObject("Killer").addComponent(std::move(k)));
    takeLog();
    world->step();
    // V's after-frame hook still runs: the object exists until the end of the frame.
    EXPECT_EQ(takeLog(), "V.first K.first V.frame K.frame V.after K.after V.disable V.destroy");
    EXPECT_FALSE(victimRef);
    EXPECT_FALSE(recorderRef);
    EXPECT_EQ(recorderRef.get(), nullptr);
    EXPECT_EQ(world->findByPath("Victim"), nullptr);
    // victim is a raw pointer and does not turn null when its object goes. The killer must be
    // disabled before more frames run, or its onFrame would pass the dead pointer to destroy
    // again.
    killer->setEnabled(false);
    world->runFrames(2);
    // Nothing from V appears in the two further frames, so the doubled request did not leave a
    // second destruction waiting.
    EXPECT_EQ(takeLog(), "K.disable");
}

TEST_F(Objects, DestroyImmediateCallsTheHooksAtOnceAndForChildren) {
    SceneObject& parent = world->createObject("Parent");
    SceneObject& child = world->createObject("Child");
    child.setParent(&parent);
    auto p = std::make_unique<Recorder>();
    p->label = "P";
    parent.addComponent(std::move(p));
    auto c = std::make_unique<Recorder>();
    c->label = "C";
    Ref<Recorder> childRecorder(static_cast<Recorder*>(child.addComponent(std::move(c))));
    takeLog();
    world->destroyImmediate(&parent);
    // Children go before their parent, and each component gets disable before destroy. A parent's
    // destroy hook therefore runs when its children's components have already had theirs.
    EXPECT_EQ(takeLog(), "C.disable C.destroy P.disable P.destroy");
    EXPECT_FALSE(childRecorder);
    // Running frames afterwards shows that nothing was put off to the end of a frame and that no
    // hook runs twice.
    world->runFrames(2);
    EXPECT_EQ(takeLog(), "");
}

TEST_F(Objects, DestroyingAComponentLeavesItsObject) {
    Recorder& r = recorderOn("Keep", "R");
    Ref<Recorder> ref(&r);
    world->destroy(&r);
    EXPECT_TRUE(ref) << "still there until the end of the frame";
    // A component marked for destruction drops out of getComponent at once, while Ref still
    // reports it until it is really gone. Code that holds a Ref and code that searches can thus
    // disagree within one frame.
    EXPECT_EQ(r.sceneObject().getComponent<Recorder>(), nullptr) << "but no longer found";
    takeLog();
    world->step();
    // The request came before the frame began, so R gets no first, frame or after call in this
    // step. That differs from a victim marked in the middle of a frame, whose after hook still
    // runs.
    EXPECT_EQ(takeLog(), "R.disable R.destroy");
    EXPECT_FALSE(ref);
    EXPECT_NE(world->findByPath("Keep"), nullptr);
}

TEST_F(Objects, DestroyWithADelayWaitsThatLongInGameTime) {
    Recorder& r = recorderOn("Later", "L");
    Ref<SceneObject> ref(&r.sceneObject());
    world->destroy(&r.sceneObject(), 0.5);
    // Frames last 1/60 s, so 0.5 s is 30 frames. After 29 of them about 0.483 s have passed and
    // the object must still exist; the next step reaches the limit.
    world->runFrames(29);
    EXPECT_TRUE(ref);
    world->step();
    EXPECT_FALSE(ref);
}

class Scenes : public Objects {
protected:
    void SetUp() override {
        Objects::SetUp();
        // The order in this list gives the build indices: One is 0 and Two is 1. Tests that load
        // by number depend on it.
        writeFile(dir / "build.json", R"({"scenes": ["One", "Two"]})");
        writeFile(dir / "One.json", R"({"name": "One", "objects": [{"name": "InOne", "components": [{"type": "Recorder", "fields": {"label": "one"}}]}]})");
        writeFile(dir / "Two.json", R"({"name": "Two", "objects": [{"name": "InTwo", "components": [{"type": "Recorder", "fields": {"label": "two"}}]}]})");
        world->setSceneCatalog(SceneCatalog::fromFolder(dir.path(), std::make_shared<FolderAssetSource>(dir.path())));
        world->loadSceneNow("One");
    }
    // Steps until the operation is done (the worker thread parses the file).
    void stepUntilDone(const SceneLoadOperation& op) {
        // The limit of 2000 rounds makes a load that never finishes fail in the caller's check
        // instead of hanging the run. The short sleep gives the worker thread time between frames.
        for (int i = 0; i < 2000 && !op.isDone(); ++i) {
            world->step();
            if (!op.isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::string activeName() const { return world->activeScene() ? world->activeScene()->name() : ""; }
};

TEST_F(Scenes, DontDestroyOnLoadSurvivesSwitchesByNameAndByBuildIndex) {
    Recorder& s = recorderOn("Survivor", "S");
    world->dontDestroyOnLoad(s.sceneObject());
    // The reference is taken before the switch, so it can tell that the old object itself is gone,
    // which a search by name in the new scene could not.
    Ref<SceneObject> inOne(world->findByPath("InOne"));
    ASSERT_TRUE(inOne);
    takeLog();

    world->loadScene("Two");
    EXPECT_TRUE(inOne) << "the switch happens at the end of the frame";
    world->step();
    EXPECT_FALSE(inOne);
    EXPECT_EQ(activeName(), "Two");
    EXPECT_NE(world->findByPath("InTwo"), nullptr);
    ASSERT_NE(world->findByPath("Survivor"), nullptr);
    std::string log = takeLog();
    // The test looks for a run of entries within the log, because the survivor logs its own frame
    // hooks in the same step. The run itself fixes the order: the old scene is torn down
    // completely before the new one is created.
    EXPECT_NE(log.find("one.disable one.destroy two.create two.enable"), std::string::npos) << log;
    EXPECT_EQ(log.find("S.destroy"), std::string::npos) << log;

    world->loadScene(0);
    world->step();
    EXPECT_EQ(activeName(), "One");
    EXPECT_EQ(world->findByPath("InTwo"), nullptr);
    EXPECT_NE(world->findByPath("Survivor"), nullptr);
    EXPECT_EQ(world->activeScene()->buildIndex(), 0);
}

TEST_F(Scenes, UnknownSceneSwitchIsLoggedAndChangesNothing) {
    LogCapture logs;
    world->loadScene("Nowhere");
    world->loadScene(7);
    // Scene switches are carried out at the end of a frame, so the bad requests need a step before
    // it means anything that One is still in place.
    world->step();
    EXPECT_EQ(activeName(), "One");
    EXPECT_NE(world->findByPath("InOne"), nullptr);
    EXPECT_TRUE(logs.contains("Nowhere"));
    EXPECT_TRUE(logs.contains("build index 7"));
}

TEST_F(Scenes, AsyncLoadReportsProgressAndIsDoneOnceTheSceneIsActive) {
    auto op = world->loadSceneAsync("Two");
    ASSERT_NE(op, nullptr);
    EXPECT_FALSE(op->isDone());
    float last = op->progress();
    for (int i = 0; i < 2000 && !op->isDone(); ++i) {
        world->step();
        // Progress may stand still between frames but must not fall back, so each value is
        // compared with the one before.
        EXPECT_GE(op->progress(), last);
        last = op->progress();
        if (op->isDone()) {
            EXPECT_EQ(activeName(), "Two") << "done means the new scene is in place";
        } else {
            EXPECT_EQ(activeName(), "One");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The loop can also end by running out of rounds, so being done has to be checked again here.
    ASSERT_TRUE(op->isDone());
    EXPECT_FLOAT_EQ(op->progress(), 1.0f);
    EXPECT_TRUE(op->error().empty());
}

TEST_F(Scenes, AsyncLoadWithHeldActivationStopsAtNinetyPercent) {
    auto op = world->loadSceneAsync(1);
    ASSERT_NE(op, nullptr);
    // Activation is held before the first step, so the load cannot finish in the loop below
    // however fast the worker is.
    op->allowSceneActivation = false;
    for (int i = 0; i < 2000 && op->progress() < 0.9f; ++i) {
        world->step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Five more frames show that the load really waits at 0.9 and was not just seen on its way
    // past it.
    world->runFrames(5);
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(activeName(), "One");

    op->allowSceneActivation = true;
    // The file is already parsed at this point, so one frame is enough to put the scene in place,
    // with no sleeping or polling.
    world->step();
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(activeName(), "Two");
}

// A survivor that awaits the load finds the new scene's objects when it resumes.
TEST_F(Scenes, RoutineAwaitingAnAsyncLoadResumesWithTheNewSceneInPlace) {
    struct Loader : Recorder {
        // Two flags tell two failures apart: a routine that never resumed, and one that resumed
        // before InTwo could be found.
        bool found = false;
        bool resumed = false;
        Routine Load() {
            auto op = world().loadSceneAsync("Two");
            co_await op;
            resumed = true;
            found = world().findByPath("InTwo") != nullptr;
        }
    };
    auto l = std::make_unique<Loader>();
    auto* loader = static_cast<Loader*>(world->createObject("Loader").addComponent(std::move(l)));
    // The switch destroys the old scene's objects, so the loader must be kept across it, or the
    // routine's owner would be gone before the load completes.
    world->dontDestroyOnLoad(loader->sceneObject());
    loader->StartRoutine(loader->Load());
    for (int i = 0; i < 2000 && !loader->resumed; ++i) {
        world->step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(loader->resumed);
    EXPECT_TRUE(loader->found);
}

TEST_F(Scenes, AsyncLoadOfABadSceneEndsWithAnErrorAndKeepsTheOldScene) {
    LogCapture logs;
    // Two.json is replaced after the catalog was built in SetUp. The new text still takes effect,
    // because the scene file is read when the load is requested.
    writeFile(dir / "Two.json", R"({"name": "Two", "objects": [{"name": "X", "components": [{"type": "NoSuchType"}]}]})");
    auto op = world->loadSceneAsync("Two");
    stepUntilDone(*op);
    ASSERT_TRUE(op->isDone());
    // A failed load also counts as done, so waiting code does not wait forever. Callers have to
    // look at error() to tell failure from success.
    EXPECT_NE(op->error().find("NoSuchType"), std::string::npos) << op->error();
    EXPECT_EQ(activeName(), "One");
    EXPECT_NE(world->findByPath("InOne"), nullptr);
}

TEST_F(Scenes, UnloadUnusedAssetsFreesOnlyWhatNothingReferences) {
    // The contents need not be real images, since the asset keeps the file's raw bytes, which are
    // compared below.
    writeFile(dir / "a.png", "not really a png");
    writeFile(dir / "b.png", "another");
    writeFile(dir / "Two.json", R"({"name": "Two", "objects": [
        {"name": "Keep", "components": [{"type": "Image", "fields": {"sprite": {"asset": "a.png"}}}]},
        {"name": "Drop", "components": [{"type": "Image", "fields": {"sprite": {"asset": "b.png"}}}]},
        {"name": "Same", "components": [{"type": "Image", "fields": {"sprite": {"asset": "a.png"}}}]}]})");
    world->loadSceneNow("Two");
    // Three Image components name two different files, and Keep and Same share one loaded asset.
    EXPECT_EQ(world->cachedAssetCount(), 2u) << "one load per asset";
    auto* keep = world->findByPath("Keep")->getComponent<Image>();
    EXPECT_EQ(keep->sprite, world->findByPath("Same")->getComponent<Image>()->sprite);
    EXPECT_EQ(keep->sprite->bytes, "not really a png");

    // Immediate destruction drops Drop's reference to b.png before the unload looks for unused
    // assets. The operation is then done without a single step.
    world->destroyImmediate(world->findByPath("Drop"));
    auto op = world->unloadUnusedAssets();
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(world->cachedAssetCount(), 1u);
    world->destroyImmediate(world->findByPath("Keep"));
    world->unloadUnusedAssets();
    EXPECT_EQ(world->cachedAssetCount(), 1u) << "Same still holds a.png";
    world->destroyImmediate(world->findByPath("Same"));
    world->unloadUnusedAssets();
    EXPECT_EQ(world->cachedAssetCount(), 0u);
}

}  // namespace
}  // namespace zk::test
