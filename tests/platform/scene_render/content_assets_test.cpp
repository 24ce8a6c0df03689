// Meshes and textures named by content that came from somewhere else than the loaded scene
// (a product bundle instantiated into the AR scene): the renderer finds them in the source
// of the object or material that names them, and keeps the same path of two sources apart.

#include <gtest/gtest.h>

#include "platform/graphics.h"
#include "platform/registry.h"
#include "platform/render/texture.h"
#include "platform/scene_file.h"
#include "platform/scene_render/scene_renderer.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk::test {
namespace {

// A mesh file of `triangles` triangles (three vertices each, all in the XY plane).
std::string meshOf(int triangles) {
    std::string positions;
    for (int i = 0; i < triangles; ++i)
        positions += std::string(i ? "," : "") + "0,0,0, 1,0,0, 0,1,0";
    return R"({"format": "zarvik-mesh", "version": 1, "positions": [)" + positions + "]}";
}

void writePng(const std::filesystem::path& path, int width, glm::u8vec4 color) {
    std::string error;
    const auto bytes = render::Texture::filled(width, 2, color).encodePng(&error);
    ASSERT_FALSE(bytes.empty()) << error;
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A content folder standing for a bundle: a model whose mesh and material texture live in it.
void writeContent(const std::filesystem::path& root, int triangles, int textureWidth) {
    writeFile(root / "meshes/organ.json", meshOf(triangles));
    writeFile(root / "materials/organ.json", R"({"color": [1, 1, 1, 1], "texture": "textures/organ.png"})");
    writePng(root / "textures/organ.png", textureWidth, {200, 30, 40, 255});
}

const char* kTemplate = R"({"object": {"name": "Organ", "components": [
    {"type": "Renderer", "fields": {"mesh": "meshes/organ.json", "sharedMaterials": [{"asset": "materials/organ.json"}]}}]}})";

class ContentAssets : public ::testing::Test {
protected:
    ContentAssets() { register_graphics(registry); }
    void SetUp() override {
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>());
        // The scene's own assets hold none of the content's files.
        std::filesystem::create_directories(dir / "scene");
        SceneSource src{"AR", "AR.json",
                        [] { return std::optional<std::string>(R"({"objects": [{"name": "Cam", "components": [{"type": "Camera"}]}]})"); },
                        std::make_shared<FolderAssetSource>(dir / "scene")};
        world->loadSceneNow(src);
    }
    // Loads the template from a content folder and puts the object into the scene.
    SceneObject* place(const std::string& folder, const std::string& name) {
        SceneLoader loader(*world, std::make_shared<FolderAssetSource>(dir / folder), folder);
        auto root = loader.loadObject(SceneLoader::parse(kTemplate, folder));
        root->name = name;
        SceneObject* raw = root.get();
        std::vector<std::unique_ptr<SceneObject>> roots;
        roots.push_back(std::move(root));
        world->adopt(*world->loadedScenes().back(), std::move(roots));
        return raw;
    }

    TempDir dir;
    TypeRegistry registry;
    std::unique_ptr<World> world;
    SceneRenderer renderer;
};

TEST_F(ContentAssets, AnInstantiatedModelIsDrawnWithTheMeshAndTextureOfItsOwnSource) {
    writeContent(dir / "bundleA", 1, 4);
    LogCapture log;
    SceneObject* organ = place("bundleA", "Organ");
    // A copy of the placed model (as a lesson instantiates one) still finds its files.
    world->instantiate(*organ);
    const auto frame = renderer.build(*world, 64, 64);
    ASSERT_EQ(frame.cameras.size(), 1u);
    ASSERT_EQ(frame.cameras[0].meshes.size(), 2u) << (log.texts().empty() ? "" : log.texts().front());
    for (const auto& draw : frame.cameras[0].meshes) {
        ASSERT_TRUE(draw.mesh);
        EXPECT_EQ(draw.mesh->indices.size(), 3u);
        ASSERT_TRUE(draw.material.mainTexture);
        EXPECT_EQ(draw.material.mainTexture->width, 4);
    }
    EXPECT_FALSE(log.contains("cannot be drawn"));
}

TEST_F(ContentAssets, TheSamePathInTwoSourcesNamesTwoFiles) {
    writeContent(dir / "bundleA", 1, 4);
    writeContent(dir / "bundleB", 2, 8);
    place("bundleA", "A");
    place("bundleB", "B");
    const auto frame = renderer.build(*world, 64, 64);
    ASSERT_EQ(frame.cameras.at(0).meshes.size(), 2u);
    const auto& a = frame.cameras[0].meshes[0];
    const auto& b = frame.cameras[0].meshes[1];
    ASSERT_TRUE(a.mesh && b.mesh && a.material.mainTexture && b.material.mainTexture);
    EXPECT_EQ(a.mesh->indices.size() + b.mesh->indices.size(), 9u) << "one triangle from A, two from B";
    EXPECT_NE(a.mesh->indices.size(), b.mesh->indices.size());
    EXPECT_NE(a.material.mainTexture->width, b.material.mainTexture->width);
}

TEST_F(ContentAssets, AModelWhoseSourceLacksTheMeshIsReportedOnceAndNotDrawn) {
    std::filesystem::create_directories(dir / "empty");
    writeFile(dir / "empty/materials/organ.json", R"({"color": [1, 1, 1, 1]})");
    LogCapture log;
    place("empty", "Organ");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(renderer.build(*world, 64, 64).cameras.at(0).meshes.empty());
    EXPECT_EQ(log.count("mesh meshes/organ.json cannot be drawn"), 1u);
}

}  // namespace
}  // namespace zk::test
