// Animators and legacy Animations playing keyframe clips in the frame loop: state and clip
// times, looping, a clip shorter than its state, speed, layers, wrap modes, and which write
// wins when a Behaviour moves an animated object.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/animation.h"
#include "platform/animation/skeleton.h"
#include "platform/graphics.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk {
namespace {

// Moves its object every frame or after every frame, like a follower Behaviour would.
class Mover : public Behaviour {
public:
    // Picks the hook that writes: false gives x -5 in onFrame, true gives x -7 in onAfterFrame.
    // Neither lies on the slide clip's path from 0 to 1, so the part's x tells whose write came
    // last.
    bool late = false;
    void onFrame() override {
        if (!late) transform().localPosition = glm::vec3(-5.0f);
    }
    void onAfterFrame() override {
        if (late) transform().localPosition = glm::vec3(-7.0f);
    }
    static void describe(TypeBuilder<Mover>& t) { t.field("late", &Mover::late); }
};

// A straight move along x: 0 at the start, 1 after 1 s (4 frames of 0.25 s: exact in floats).
constexpr const char* kSlide = R"({"name": "slide", "channels": [
    {"path": "Part", "property": "translation", "times": [0, 1], "values": [[0, 0, 0], [1, 0, 0]]}]})";

// Holds one world whose clock advances 0.25 s for each step, and loads scenes into it from JSON
// text. Asset paths in that text resolve under a temporary folder, so a test that needs a clip
// file writes it there before loading.
class Playback : public ::testing::Test {
protected:
    Playback() {
        register_ui(registry);
        register_graphics(registry);
        register_animation(registry);
        registry.add<Mover>("Mover");
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>(0.25));
    }
    Scene& load(const std::string& text) {
        auto assets = std::make_shared<FolderAssetSource>(dir.path());
        SceneSource src{"T", "T.json", [text] { return std::optional<std::string>(text); }, assets};
        return world->loadSceneNow(src);
    }
    // A model with a child "Part" and the given animation component.
    void loadModel(const std::string& component, const std::string& extra = "") {
        // Both arguments are pasted in as raw JSON. component fills the model's component list on
        // its own, while extra follows the Renderer in the part's list and so has to begin with a
        // comma.
        load(R"({"objects": [{"name": "Model", "components": [)" + component + R"(], "children": [
            {"name": "Part", "components": [{"type": "Renderer", "fields": {"mesh": "cube"}})" + extra + R"(]}]}]})");
    }
    // Looks the part up afresh on each call, so it stays right after another load or a new world.
    // The scene has to contain Model/Part, because the lookup's result is dereferenced at once.
    float partX() { return world->findByPath("Model/Part")->transform().localPosition.x; }

    // Declared ahead of world, so it is destroyed after it: the world is constructed with this
    // registry.
    TypeRegistry registry;
    std::unique_ptr<World> world;
    test::TempDir dir;
};

TEST_F(Playback, AnimatorStatesSampleTheirClipsAtTheStateTime) {
    // "Loop" repeats a 1 s clip inside a 2 s state; "Once" lasts 2 s and holds the clip's end.
    loadModel(std::string(R"({"type": "Animator", "fields": {"layers": [{"name": "Base", "states": [
        {"name": "Idle", "duration": 0},
        {"name": "Loop", "duration": 2, "loop": true, "keyframes": )") + kSlide + R"(},
        {"name": "Once", "duration": 2, "keyframes": )" + kSlide + R"(}]}]}})");
    auto* animator = world->findByPath("Model")->getComponent<Animator>();
    world->step();
    EXPECT_EQ(partX(), 0.0f);  // Idle has no clip: nothing is written

    animator->Play("Loop");
    // The clip wraps at its own length of 1 s, not at the state's: at state time 1.0 x is 0 again,
    // and at 2.0 state and clip wrap together. Ten frames cover 2.5 s, so the state's own loop is
    // crossed too.
    const float loopWant[] = {0.25f, 0.5f, 0.75f, 0.0f, 0.25f, 0.5f, 0.75f, 0.0f, 0.25f, 0.5f};
    for (float want : loopWant) {
        world->step();  // in the frame of Play the clock has run one frame
        EXPECT_FLOAT_EQ(partX(), want) << "state time " << animator->stateTime();
    }
    // A restart would show as 0.25 here; 0.75 is the frame after the last 0.5.
    animator->Play("Loop");  // already playing: goes on
    world->step();
    EXPECT_FLOAT_EQ(partX(), 0.75f);

    animator->Play("Once");
    // This time the clip does not wrap: from state time 1.0 on it stays at its last key. The
    // frames add up to 2.5 s, yet the state time stops at the duration.
    const float onceWant[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (float want : onceWant) {
        world->step();
        EXPECT_FLOAT_EQ(partX(), want) << "state time " << animator->stateTime();
    }
    EXPECT_DOUBLE_EQ(animator->stateTime(), 2.0);
}

TEST_F(Playback, AStateSwitchPutsWhatTheNewStateDoesNotAnimateBackToRest) {
    // Part rests at x 0.5, neither zero nor a value on Explode's path from 2 to 3, so a return to
    // the scene's own placement can be told from a reset to the origin.
    load(std::string(R"({"objects": [{"name": "Model", "components": [{"type": "Animator", "fields": {"layers": [{"name": "Base",
        "states": [{"name": "Rest", "duration": 0},
                   {"name": "Explode", "duration": 1, "keyframes": {"channels": [
                       {"path": "Part", "property": "translation", "times": [0, 1], "values": [[2, 0, 0], [3, 0, 0]]},
                       {"path": "Label", "property": "active", "times": [0], "values": [true]}]}},
                   {"name": "Spin", "duration": 1, "keyframes": {"channels": [
                       {"path": "Part", "property": "scale", "times": [0], "values": [[2, 2, 2]]}]}}]}]}}],
        "children": [{"name": "Part", "position": [0.5, 0, 0]}, {"name": "Label", "active": false}]}]})"));
    auto* animator = world->findByPath("Model")->getComponent<Animator>();
    world->step();
    animator->Play("Explode");
    world->runFrames(2);
    EXPECT_FLOAT_EQ(partX(), 2.5f);
    EXPECT_TRUE(world->findByPath("Model/Label")->activeSelf());
    // Spin has a channel for scale alone, so the position and the active flag that Explode drove
    // have to be back at 0.5 and false in the same frame in which scale becomes 2.
    animator->Play("Spin");
    world->step();
    EXPECT_FLOAT_EQ(partX(), 0.5f);
    EXPECT_FALSE(world->findByPath("Model/Label")->activeSelf());
    EXPECT_FLOAT_EQ(world->findByPath("Model/Part")->transform().localScale.x, 2.0f);
    animator->Play("Rest");
    world->step();
    EXPECT_FLOAT_EQ(world->findByPath("Model/Part")->transform().localScale.x, 1.0f);
}

TEST_F(Playback, SpeedOfAnimatorAndStateScaleTheClock) {
    loadModel(std::string(R"({"type": "Animator", "fields": {"speed": 2, "layers": [{"name": "Base", "states": [
        {"name": "Fast", "duration": 4, "speed": 0.5, "keyframes": )") + kSlide + R"(}]}]}})");
    // The speeds multiply to 1, so 0.75 s of clock is 0.75 s of state. The animator's 2 alone
    // would reach 1.5 s and hold x at 1; the state's 0.5 alone would give 0.375.
    world->runFrames(3);  // three frames of 0.25 s at 2 x 0.5
    EXPECT_FLOAT_EQ(partX(), 0.75f);
}

TEST_F(Playback, LaterLayersOverrideEarlierOnesOnTheSameChannel) {
    // Top's single key holds x at 9 for the whole state, while Base alone would give 0.75 after
    // three frames. Both layers drive the same channel, and the one listed last decides it.
    loadModel(std::string(R"({"type": "Animator", "fields": {"layers": [
        {"name": "Base", "states": [{"name": "Slide", "duration": 1, "keyframes": )") + kSlide + R"(}]},
        {"name": "Top", "states": [{"name": "Hold", "duration": 1, "keyframes": {"channels": [
            {"path": "Part", "property": "translation", "times": [0], "values": [[9, 0, 0]]}]}}]}]}})");
    world->runFrames(3);
    EXPECT_FLOAT_EQ(partX(), 9.0f);
}

TEST_F(Playback, AClipWinsOverAnEveryFrameBehaviourAndLosesToAnAfterFrameOne) {
    loadModel(std::string(R"({"type": "Animator", "fields": {"layers": [{"name": "Base", "states": [
        {"name": "Slide", "duration": 1, "keyframes": )") + kSlide + R"(}]}]}})",
              R"(, {"type": "Mover"})");
    // Within a frame onFrame runs first, then the clip is applied, then onAfterFrame. After two
    // frames the clip's 0.5 has replaced the -5 written by onFrame.
    world->runFrames(2);
    EXPECT_FLOAT_EQ(partX(), 0.5f);
    world->findByPath("Model/Part")->getComponent<Mover>()->late = true;
    world->step();
    EXPECT_FLOAT_EQ(partX(), -7.0f);
}

TEST_F(Playback, PropertyChannelsReachFlagMaterialAndLight) {
    load(R"({"objects": [{"name": "Model", "components": [{"type": "Animator", "fields": {"layers": [{"name": "B", "states": [
        {"name": "Show", "duration": 1, "keyframes": {"channels": [
            {"path": "Label", "property": "active", "times": [0, 0.5], "values": [false, true]},
            {"path": "Part", "property": "color", "times": [0, 1], "values": [[1, 0, 0, 1], [0, 0, 1, 0]]},
            {"path": "Lamp", "property": "lightIntensity", "times": [0, 1], "values": [0, 2]},
            {"path": "Part", "property": "weights", "times": [0, 1], "values": [[0, 1], [1, 0]]}]}}]}]}}],
        "children": [{"name": "Label"},
                     {"name": "Part", "components": [{"type": "Renderer"}]},
                     {"name": "Other", "components": [{"type": "Renderer"}]},
                     {"name": "Lamp", "components": [{"type": "Light"}]}]}]})");
    auto* part = world->findByPath("Model/Part")->getComponent<Renderer>();
    auto* other = world->findByPath("Model/Other")->getComponent<Renderer>();
    // The two renderers may share one material; the clip must colour its own copy only.
    if (other->sharedMaterials.empty()) {
        // Either branch leaves both renderers holding the same Material, so a colour written
        // through the shared one would show up in other.
        auto m = std::make_shared<Material>();
        part->sharedMaterials = {m};
        other->sharedMaterials = {m};
    } else {
        part->sharedMaterials = other->sharedMaterials;
    }
    world->step();
    EXPECT_FALSE(world->findByPath("Model/Label")->activeSelf());
    world->step();  // 0.5 s
    EXPECT_TRUE(world->findByPath("Model/Label")->activeSelf());
    // Half-way through, red and alpha on part have gone from 1 to 0.5, while other still reads red
    // 1: by now the two renderers hold different materials.
    ASSERT_NE(part->sharedMaterial(), nullptr);
    EXPECT_FLOAT_EQ(part->sharedMaterial()->color.r, 0.5f);
    EXPECT_FLOAT_EQ(part->sharedMaterial()->color.a, 0.5f);
    EXPECT_FLOAT_EQ(other->sharedMaterial()->color.r, 1.0f);
    EXPECT_FLOAT_EQ(world->findByPath("Model/Lamp")->getComponent<Light>()->intensity, 1.0f);
    EXPECT_EQ(part->morphWeights, (std::vector<float>{0.5f, 0.5f}));
}

// The clip is 1 s long, so the modes part ways at the fourth frame: Loop is back at 0 there, and
// the others reach 1. PingPong then runs backwards, 1.25 s giving 0.75 and 2.0 s giving 0, before
// it turns again. Once and ClampForever hold the same x and differ only in isPlaying.
TEST_F(Playback, LegacyClipsFollowTheirWrapModes) {
    const struct {
        const char* mode;
        std::vector<float> want;  // x after each frame from Play on
        bool playingAfter;
    } cases[] = {
        {"Once", {0.25f, 0.5f, 0.75f, 1, 1, 1}, false},
        {"Loop", {0.25f, 0.5f, 0.75f, 0, 0.25f, 0.5f}, true},
        {"PingPong", {0.25f, 0.5f, 0.75f, 1, 0.75f, 0.5f, 0.25f, 0, 0.25f}, true},
        {"ClampForever", {0.25f, 0.5f, 0.75f, 1, 1, 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>(0.25));
        loadModel(std::string(R"({"type": "Animation", "fields": {"clips": [{"name": "slide", "length": 1, "wrapMode": ")") +
                  c.mode + R"(", "keyframes": )" + kSlide + R"(}]}})");
        auto* anim = world->findByPath("Model")->getComponent<LegacyAnimation>();
        ASSERT_TRUE(anim->Play("slide"));
        for (float want : c.want) {
            world->step();
            EXPECT_FLOAT_EQ(partX(), want);
        }
        EXPECT_EQ(anim->isPlaying(), c.playingAfter);
    }
}

TEST_F(Playback, ClipFilesAreAssetsAndBadOnesNameTheField) {
    test::writeFile(dir.path() / "anim/slide.json", kSlide);
    loadModel(R"({"type": "Animation", "fields": {"playAutomatically": true,
        "clip": {"name": "slide", "length": 1, "loop": true, "keyframes": {"asset": "anim/slide.json"}}}})");
    world->runFrames(2);
    EXPECT_FLOAT_EQ(partX(), 0.5f);

    test::writeFile(dir.path() / "anim/bad.json", R"({"channels": [{"property": "spin", "times": [0], "values": [1]}]})");
    // The bad clip is found while the scene loads, not when it is played. The message has to carry
    // both the field that referred to the file and the problem inside the file.
    try {
        loadModel(R"({"type": "Animation", "fields": {"clips": [{"name": "x", "keyframes": "anim/bad.json"}]}})");
        ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("keyframes"), std::string::npos) << msg;
        EXPECT_NE(msg.find("unknown property \"spin\""), std::string::npos) << msg;
    }
}

TEST_F(Playback, ControllerFilesNameClipsBesideThem) {
    test::writeFile(dir.path() / "anim/slide.json", kSlide);
    // The controller stands in the anim folder, yet it names the clip from the asset root, as
    // anim/slide.json, just as a scene would.
    test::writeFile(dir.path() / "anim/model.json", R"({"layers": [{"name": "Base", "states": [
        {"name": "Go", "duration": 1, "keyframes": "anim/slide.json"}]}]})");
    loadModel(R"({"type": "Animator", "fields": {"controller": {"asset": "anim/model.json"}}})");
    world->runFrames(3);
    EXPECT_FLOAT_EQ(partX(), 0.75f);
}

// A two-joint chain standing up from the model's root, the lower joint turned a quarter about Z:
// a vertex bound at the upper joint (0, 2, 0) lands at (-1, 1, 0), worked out by hand, in the
// space of the mesh's object wherever the model stands.
TEST_F(Playback, SkeletonJointMatricesFollowTheAnimatedJoints) {
    load(R"({"objects": [{"name": "Model", "position": [5, 0, 0], "components": [{"type": "Animator", "fields": {"layers": [{"name": "B",
        "states": [{"name": "Bend", "duration": 1, "keyframes": {"channels": [
            {"path": "J0", "property": "rotation", "times": [0, 1], "values": [[0, 0, 0, 1], [0, 0, 0.70710678, 0.70710678]]}]}}]}]}}],
        "children": [{"name": "J0", "position": [0, 1, 0], "children": [{"name": "J1", "position": [0, 1, 0]}]}]}]})");
    SceneObject& model = *world->findByPath("Model");
    Skeleton skeleton;
    std::string error;
    // The matrices are the inverse binds. J0 rests at y 1 and J1, its child, at 1 + 1 = 2, so
    // moving by -1 and -2 brings a vertex into its joint's own space; joint pose times inverse
    // bind is then the identity at rest.
    ASSERT_TRUE(skeleton.bind(model, {"J0", "J0/J1"},
                              {glm::translate(glm::mat4(1.0f), glm::vec3(0, -1, 0)), glm::translate(glm::mat4(1.0f), glm::vec3(0, -2, 0))},
                              &error))
        << error;
    std::vector<glm::mat4> joints;
    skeleton.computeJointMatrices(model, joints);  // the bind pose
    EXPECT_EQ(joints[1] * glm::vec4(0, 2, 0, 1), glm::vec4(0, 2, 0, 1));
    world->runFrames(4);  // the end of the clip: a quarter turn
    skeleton.computeJointMatrices(model, joints);
    // The inverse bind takes (0, 2, 0) to J1's origin, which J0's turn has carried to (-1, 1, 0).
    // The point at J0's own origin is the pivot and stays at (0, 1, 0).
    const glm::vec4 upper = joints[1] * glm::vec4(0, 2, 0, 1);
    const glm::vec4 lower = joints[0] * glm::vec4(0, 1, 0, 1);
    EXPECT_NEAR(upper.x, -1.0f, 1e-5f);
    EXPECT_NEAR(upper.y, 1.0f, 1e-5f);
    EXPECT_NEAR(lower.x, 0.0f, 1e-5f);
    EXPECT_NEAR(lower.y, 1.0f, 1e-5f);

    // bind reports failure by its result and error text: a path that leads to no object is named
    // in the message, and two matrices for one joint are refused.
    EXPECT_FALSE(skeleton.bind(model, {"J0", "J2"}, {}, &error));
    EXPECT_NE(error.find("\"J2\""), std::string::npos) << error;
    EXPECT_FALSE(skeleton.bind(model, {"J0"}, {glm::mat4(1.0f), glm::mat4(1.0f)}, &error));
}

}  // namespace
}  // namespace zk
