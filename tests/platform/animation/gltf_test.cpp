// glTF models through the Model component: node trees become objects, animations become
// clips, and sampled transforms at chosen times match values worked out by hand from the
// files' keys (listed beside each case); golden renders of a skinned and a morphing model at
// two times, drawn by the scene renderer as a scene would be.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <glm/gtc/quaternion.hpp>

#include "platform/animation.h"
#include "platform/animation/model.h"
#include "platform/graphics.h"
#include "platform/registry.h"
#include "platform/scene_render/render_service.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "render_fixture.h"
#include "test_support.h"

namespace zk {
namespace {

class GltfModels : public ::testing::Test {
protected:
    GltfModels() {
        register_ui(registry);
        register_graphics(registry);
        register_animation(registry);
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>(0.125));
    }
    // A scene with the model file under "Model" (its Animation, if asked for, after it).
    SceneObject& load(const std::string& file, const std::string& animation = "") {
        auto assets = std::make_shared<FolderAssetSource>(test::sourceDir() / "tests/platform/animation/gltf");
        std::string text = R"({"objects": [{"name": "Model", "components": [{"type": "Model", "fields": {"model": {"asset": ")" + file +
                           R"("}}})" + (animation.empty() ? "" : ", " + animation) + "]}]}";
        SceneSource src{"T", "T.json", [text] { return std::optional<std::string>(text); }, assets};
        world->loadSceneNow(src);
        return *world->findByPath("Model");
    }
    const KeyframeClip& clip(SceneObject& o, std::size_t i = 0) {
        auto& clips = o.getComponent<Model>()->clips();
        if (clips.size() <= i) throw std::runtime_error("the model has no clip " + std::to_string(i));
        return *clips[i];
    }
    static glm::vec3 turned(const glm::quat& q, glm::vec3 v) { return q * v; }

    TypeRegistry registry;
    std::unique_ptr<World> world;
};

struct Case {
    const char* file;
    const char* node;  // path under the model
    float t;
    glm::vec3 translation;
    glm::vec3 turnsYTo;  // where the node's rotation takes (0, 1, 0)
    glm::vec3 scale;
};

TEST_F(GltfModels, SampledNodeTransformsMatchTheKeysWorkedOutByHand) {
    const glm::vec3 up(0, 1, 0), one(1.0f), none(0.0f);
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        // AnimatedTriangle: rotation about Z, keys every 0.25 s at 0, 90, 180, 270, 360 degrees.
        {"AnimatedTriangle.gltf", "node0", 0.0f, none, up, one},
        {"AnimatedTriangle.gltf", "node0", 0.125f, none, {-h, h, 0}, one},     // 45 degrees
        {"AnimatedTriangle.gltf", "node0", 0.5f, none, {0, -1, 0}, one},       // on a key: 180
        {"AnimatedTriangle.gltf", "node0", 0.625f, none, {h, -h, 0}, one},     // 225, the short way
        {"AnimatedTriangle.gltf", "node0", 1.0f, none, up, one},               // last key
        {"AnimatedTriangle.gltf", "node0", 1.5f, none, up, one},               // past it: held
        // BoxAnimated: node0 moves up to y 2.52 by 1.25 s, holds to 2.5 s, comes down by 3.708 s;
        // node2 keeps its first rotation until its first key (1.25 s), then turns to 180 about X. Its
        // keys are (0, 0, 0, -1) and (1, 0, 0, 4.5e-11): their dot product is just below zero, so
        // the short way negates the second, and half-way is (-0.707, 0, 0, -0.707), +90 about X.
        {"BoxAnimated.gltf", "node0", 0.625f, {0, 1.26f, 0}, up, one},
        {"BoxAnimated.gltf", "node0", 3.0f, {0, 2.52f * (1.0f - 0.5f / 1.2083f), 0}, up, one},
        {"BoxAnimated.gltf", "node0/node1/node2", 0.5f, none, up, one},
        {"BoxAnimated.gltf", "node0/node1/node2", 1.875f, none, {0, 0, 1}, one},
        {"BoxAnimated.gltf", "node0/node1/node2", 2.5f, none, {0, -1, 0}, one},
        // SimpleSkin: the upper joint (node2 under node1 at y 1) bends about Z: 45 at 0.5 s, 90 at 1 s.
        {"SimpleSkin.gltf", "node1/node2", 0.25f, none, {-0.38268f, 0.92388f, 0}, one},  // 22.5
        {"SimpleSkin.gltf", "node1/node2", 1.25f, none, {-1, 0, 0}, one},                // between two 90s
        {"SimpleSkin.gltf", "node1/node2", 3.75f, none, {0.92388f, 0.38268f, 0}, one},   // -67.5
        {"SimpleSkin.gltf", "node1", 2.0f, {0, 1, 0}, up, one},                          // not animated
        // StepAndSpline (ours): translation STEP (0 until 1 s, then x 1); scale x a cubic spline from
        // 0 to 4 over 2 s with out-tangent 1 and in-tangent 0: 0.90625 at 0.5 s, 2.24725 at 0.999 s
        // (s = 0.4995: 2 x 0.125125 + 4 x 0.49925), 2.25 at 1 s.
        {"StepAndSpline.gltf", "Box", 0.5f, none, up, {0.90625f, 1, 1}},
        {"StepAndSpline.gltf", "Box", 0.999f, none, up, {2.24725f, 1, 1}},
        {"StepAndSpline.gltf", "Box", 1.0f, {1, 0, 0}, up, {2.25f, 1, 1}},
        {"StepAndSpline.gltf", "Box", 2.0f, {1, 0, 0}, up, {4, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.node + " t=" + std::to_string(c.t));
        SceneObject& model = load(c.file);
        ClipBinding binding;
        binding.apply(model.getComponent<Model>()->clips().at(0), model, c.t);
        SceneObject* node = model.findChild(c.node);
        ASSERT_NE(node, nullptr);
        const Transform& t = node->transform();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(t.localPosition[i], c.translation[i], 2e-3f) << "translation " << i;
            EXPECT_NEAR(turned(t.localRotation, up)[i], c.turnsYTo[i], 2e-3f) << "rotation " << i;
            EXPECT_NEAR(t.localScale[i], c.scale[i], 2e-3f) << "scale " << i;
        }
    }
}

TEST_F(GltfModels, MorphWeightsFollowTheirKeys) {
    // SimpleMorph: two targets, keys each second: (0, 0), (0, 1), (1, 1), (1, 0), (0, 0).
    SceneObject& model = load("SimpleMorph.gltf");
    const struct {
        float t;
        float w0, w1;
    } cases[] = {{0.5f, 0, 0.5f}, {1.5f, 0.5f, 1}, {2.5f, 1, 0.5f}, {3.5f, 0.5f, 0}, {9.0f, 0, 0}};
    ClipBinding binding;
    for (const auto& c : cases) {
        binding.apply(model.getComponent<Model>()->clips().at(0), model, c.t);
        const auto& w = model.findChild("node0")->getComponent<MorphWeights>()->weights;
        ASSERT_EQ(w.size(), 2u);
        EXPECT_NEAR(w[0], c.w0, 1e-5f) << c.t;
        EXPECT_NEAR(w[1], c.w1, 1e-5f) << c.t;
    }
}

TEST_F(GltfModels, ALegacyAnimationBesideTheModelLoopsItsAnimationByName) {
    // AnimatedTriangle's clip is 1 s: at 1.125 s of looping it is at 0.125 s again (45 degrees).
    SceneObject& model = load("AnimatedTriangle.gltf", R"({"type": "Animation"})");
    auto* anim = model.getComponent<LegacyAnimation>();
    ASSERT_EQ(anim->clips.size(), 1u);
    ASSERT_TRUE(anim->Play(anim->clips[0].name));
    world->runFrames(9);
    const glm::vec3 y = model.findChild("node0")->transform().localRotation * glm::vec3(0, 1, 0);
    EXPECT_NEAR(y.x, -std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(y.y, std::sqrt(0.5f), 1e-4f);
}

TEST_F(GltfModels, ACopyOfAModelKeepsOneNodeTreeAndDrawsWhereItStands) {
    // SimpleSkin: roots node0 (the skinned mesh) and node1 (the joints).
    SceneObject& model = load("SimpleSkin.gltf");
    ASSERT_EQ(model.childCount(), 2u);
    SceneObject* copy = world->instantiate(model);
    copy->transform().localPosition = glm::vec3(10, 0, 0);
    world->step();
    EXPECT_EQ(copy->childCount(), 2u);
    std::vector<render::MeshDraw> draws;
    copy->getComponent<Model>()->appendDraws(draws);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].jointMatrices.size(), 2u);
    // In the bind pose the skin's vertices stay where the mesh puts them: at the copy's place.
    const glm::vec4 p = draws[0].model * draws[0].jointMatrices[1] * glm::vec4(0, 2, 0, 1);
    EXPECT_NEAR(p.x, 10.0f, 1e-4f);
    EXPECT_NEAR(p.y, 2.0f, 1e-4f);
    // Turning the copy's joint moves the copy's skin, not the original's.
    copy->findChild("node1/node2")->transform().localRotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    draws.clear();
    copy->getComponent<Model>()->appendDraws(draws);
    const glm::vec4 q = draws[0].model * draws[0].jointMatrices[1] * glm::vec4(0, 2, 0, 1);
    EXPECT_NEAR(q.x, 9.0f, 1e-4f);
    EXPECT_NEAR(q.y, 1.0f, 1e-4f);
    std::vector<render::MeshDraw> original;
    model.getComponent<Model>()->appendDraws(original);
    const glm::vec4 o = original[0].model * original[0].jointMatrices[1] * glm::vec4(0, 2, 0, 1);
    EXPECT_NEAR(o.x, 0.0f, 1e-4f);
    EXPECT_NEAR(o.y, 2.0f, 1e-4f);
}

TEST_F(GltfModels, BadModelFilesAreRefusedWithTheirProblem) {
    test::TempDir dir;
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"not json", "glTF"},
        {R"({"asset": {"version": "2.0"}, "nodes": [{"children": [0]}]})", "child"},
        {R"({"asset": {"version": "2.0"}, "nodes": [{"mesh": 3}]})", "missing mesh"},
        {R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 8, "uri": "other.bin"}]})", "other.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_EQ(render::loadGltfModel(c.text, &error), nullptr);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// The scene renderer draws a skinned and a morphing model in the pose of the given time.
class GltfRenders : public GltfModels {
protected:
    render::Texture shotAt(const std::string& file, float t, glm::vec3 eye, glm::vec3 target) {
        SceneObject& model = load(file);
        SceneObject& cam = world->createObject("Camera");
        cam.transform().localPosition = eye;
        cam.transform().lookAt(target);
        auto* camera = cam.addComponent<Camera>();
        camera->clearFlags = Camera::ClearFlags::SolidColor;
        camera->backgroundColor = {0.1f, 0.1f, 0.15f, 1};
        SceneObject& light = world->createObject("Light");
        light.transform().setEulerAngles({30, 200, 0});  // shining towards -Z, onto the models' front
        light.addComponent<Light>()->type = Light::Type::Directional;
        ClipBinding binding;
        binding.apply(model.getComponent<Model>()->clips().at(0), model, t);
        RenderService screen(RenderService::Target::Offscreen, 160, 120);
        screen.attach(*world);
        std::string error;
        auto image = screen.readScreen(&error);
        screen.detach();
        if (!image) throw std::runtime_error(error);
        return *image;
    }
};

TEST_F(GltfRenders, ASkinnedModelBendsWithItsJoint) {
    // SimpleSkin: a strip 2 high over x 0..1, bent at its upper joint by 0 and 90 degrees.
    try {
        const auto straight = shotAt("SimpleSkin.gltf", 0.0f, {0.5f, 1, 4}, {0.5f, 1, 0});
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>(0.125));
        const auto bent = shotAt("SimpleSkin.gltf", 1.0f, {0.5f, 1, 4}, {0.5f, 1, 0});
        render::test::expectMatchesGolden(straight, "skinned_simple_skin_0s");
        render::test::expectMatchesGolden(bent, "skinned_simple_skin_1s");
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << "no offscreen context: " << e.what();
    }
}

TEST_F(GltfRenders, AMorphingModelBlendsItsTargets) {
    try {
        const auto one = shotAt("SimpleMorph.gltf", 1.0f, {0.5f, 0.5f, 3}, {0.5f, 0.5f, 0});
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>(0.125));
        const auto both = shotAt("SimpleMorph.gltf", 2.0f, {0.5f, 0.5f, 3}, {0.5f, 0.5f, 0});
        render::test::expectMatchesGolden(one, "morph_simple_morph_1s");
        render::test::expectMatchesGolden(both, "morph_simple_morph_2s");
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << "no offscreen context: " << e.what();
    }
}

TEST_F(GltfRenders, ATexturedModelShowsItsBaseColourTexture) {
    SceneObject& model = load("BoxTextured.gltf");
    std::vector<render::MeshDraw> draws;
    model.getComponent<Model>()->appendDraws(draws);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_TRUE(draws[0].material.mainTexture);
    EXPECT_GT(draws[0].material.mainTexture->width, 0);
    try {
        // The box seen corner-on: its faces show the texture's picture, not one flat colour.
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>(0.125));
        world->loadSceneNow(SceneSource{"T", "T.json", [] {
            return std::optional<std::string>(R"({"objects": [{"name": "Model", "components": [{"type": "Model", "fields": {"model": {"asset": "BoxTextured.gltf"}}}]}]})");
        }, std::make_shared<FolderAssetSource>(test::sourceDir() / "tests/platform/animation/gltf")});
        const auto image = [&] {
            SceneObject& cam = world->createObject("Camera");
            cam.transform().localPosition = {1.6f, 1.2f, 1.6f};
            cam.transform().lookAt({0, 0, 0});
            auto* camera = cam.addComponent<Camera>();
            camera->clearFlags = Camera::ClearFlags::SolidColor;
            camera->backgroundColor = {0, 0, 0, 1};
            SceneObject& light = world->createObject("Light");
            light.transform().localPosition = cam.transform().localPosition;
            light.transform().lookAt({0, 0, 0});
            light.addComponent<Light>()->type = Light::Type::Directional;
            RenderService screen(RenderService::Target::Offscreen, 160, 120);
            screen.attach(*world);
            std::string error;
            auto shot = screen.readScreen(&error);
            screen.detach();
            if (!shot) throw std::runtime_error(error);
            return *shot;
        }();
        // The picture's blue and green marks on its grey ground.
        int blue = 0, green = 0, grey = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const glm::ivec3 p(image.pixel(x, y));
                if (p.r + p.g + p.b < 40) continue;
                if (p.b > p.r + 20 && p.b > p.g) ++blue;
                else if (p.g > p.r + 20 && p.g > p.b) ++green;
                else if (std::abs(p.r - p.g) < 12 && std::abs(p.g - p.b) < 12) ++grey;
            }
        EXPECT_GT(blue, 50);
        EXPECT_GT(green, 50);
        EXPECT_GT(grey, 50);
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << "no offscreen context: " << e.what();
    }
}

}  // namespace
}  // namespace zk
