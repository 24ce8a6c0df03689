// Frames per second at 1280x720 offscreen (on two cores: LP_NUM_THREADS=2 taskset -c 0,1):
//   render_ar_scene_camera  the shipped AR scene with the anatomy product placed and its
//                           heart panel tracked, the demo's camera image behind it: >= 60 fps
//   render_ar_scene         the same without the camera image: >= 90 fps
//   render_ar_scene_skeleton  the product's skeleton lesson (its most triangles: the whole
//                           skeleton), its panel reported tracked, the camera image: >= 60 fps
//   render_test_scene       50 lit meshes, two lines and a full canvas of images and texts
//                           (no target: a fixed load to compare builds by)
// A frame is the scene-to-frame step (SceneRenderer::build over the World) and the drawing,
// finished; the scene-to-frame step alone is printed too. The AR scene is reached by the
// demo's own road (data/demo/demo.json) up to the tracked heart, against the build's bundles.
// ZARVIK_BENCH_SAVE=prefix keeps one frame of each as prefix-NAME.png to look at.
// Run: bench_render [--rounds N]

#include <cstdlib>
#include <fstream>

#include <glm/gtc/matrix_transform.hpp>

#include "cli/scenario.h"
#include "platform/camera.h"
#include "platform/files.h"
#include "platform/render.h"
#include "platform/scene_render/scene_renderer.h"
#include "platform/world.h"
#include "cli/application.h"
#include "paired.h"

namespace {

using namespace zk::render;

FrameDescription benchScene() {
    FrameDescription f;
    CameraPass pass;
    pass.view = CameraView::lookAt({0, 4, 12}, {0, 0, 0});
    pass.view.clearMode = CameraView::ClearMode::Skybox;
    pass.lights.push_back({Light::Type::Directional, glm::vec3(1), 0.9f, glm::normalize(glm::vec3(-0.3f, -1, -0.4f))});
    Light point;
    point.type = Light::Type::Point;
    point.position = {0, 2, 2};
    point.color = {1, 0.8f, 0.6f};
    pass.lights.push_back(point);
    const auto cube = std::make_shared<Mesh>(Mesh::cube());
    const auto sphere = std::make_shared<Mesh>(Mesh::sphere(24));
    const auto cylinder = std::make_shared<Mesh>(Mesh::cylinder(24));
    auto texture = std::make_shared<Texture>(Texture::filled(64, 64, {200, 180, 160, 255}));
    for (int i = 0; i < 50; ++i) {
        MeshDraw d;
        d.mesh = i % 3 == 0 ? cube : i % 3 == 1 ? sphere : cylinder;
        d.material.color = {0.3f + 0.014f * i, 0.5f, 1.0f - 0.015f * i, i % 5 == 0 ? 0.5f : 1.0f};
        if (i % 4 == 0) d.material.mainTexture = texture;
        d.model = glm::translate(glm::mat4(1), {(i % 10) * 1.6f - 7.2f, (i / 10) * 1.2f - 2.4f, -(i % 7) * 0.8f}) *
                  glm::rotate(glm::mat4(1), 0.3f * i, {0.3f, 1, 0.1f}) * glm::scale(glm::mat4(1), glm::vec3(0.8f));
        pass.meshes.push_back(d);
    }
    pass.lines.push_back({{{-6, -3, 0}, {0, -2, 1}, {6, -3, 0}}, 0.05f, 0.3f, {0.2f, 1, 0.3f, 1}, 0});
    pass.lines.push_back({{{-6, 3, 0}, {6, 3, 0}}, 0.2f, 0.02f, {1, 0.3f, 0.2f, 1}, 0});
    f.cameras.push_back(pass);

    // A full canvas: a header bar, a grid of 24 buttons with captions, progress bars and a paragraph.
    CanvasPass ui;
    auto sprite = std::make_shared<Texture>(Texture::filled(32, 32, {255, 255, 255, 230}));
    ui.items.emplace_back(UiImageDraw{{{0, 660}, {1280, 720}}, {0.1f, 0.2f, 0.4f, 0.9f}});
    ui.items.emplace_back(UiTextDraw{{{20, 660}, {1260, 720}}, "Zarvik AR \xe2\x80\x94 Anatomy lesson 3: the heart", 28,
                                     {1, 1, 1, 1}, UiTextDraw::HAlign::Left});
    for (int i = 0; i < 24; ++i) {
        const float x = 20.0f + (i % 6) * 210.0f, y = 420.0f + (i / 6) * 55.0f;
        UiImageDraw button{{{x, y}, {x + 190, y + 45}}, {0.9f, 0.9f, 0.95f, 1}, sprite};
        ui.items.emplace_back(button);
        ui.items.emplace_back(UiTextDraw{button.rect, "Question " + std::to_string(i + 1), 18, {0.1f, 0.1f, 0.1f, 1}});
    }
    for (int i = 0; i < 6; ++i) {
        UiImageDraw track{{{20, 300.0f + i * 18}, {620, 310.0f + i * 18}}, {0.3f, 0.3f, 0.3f, 1}};
        UiImageDraw fill = track;
        fill.color = {1, 0.6f, 0, 1};
        fill.fillAmount = 0.15f * (i + 1);
        ui.items.emplace_back(track);
        ui.items.emplace_back(fill);
    }
    ui.items.emplace_back(UiTextDraw{{{660, 40}, {1260, 400}},
                                     "The heart pumps blood through the body. It has four chambers: two atria and "
                                     "two ventricles. Valves keep the blood flowing in one direction. Touch a part "
                                     "of the model to hear its name, or open the quiz to test what you learned.",
                                     20, {1, 1, 1, 1}, UiTextDraw::HAlign::Left, UiTextDraw::VAlign::Top, true, 0.9f});
    f.canvases.push_back(ui);
    return f;
}

struct Screen {
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<Renderer> renderer;

    Screen() {
        std::string error;
        context = GraphicsContext::createOffscreen(1280, 720, &error);
        if (!context) {
            std::fprintf(stderr, "no offscreen context: %s\n", error.c_str());
            std::exit(1);
        }
        renderer = std::make_unique<Renderer>(*context);
    }
    // Draws and waits for the rasterising, not only the queueing.
    void draw(const FrameDescription& frame) {
        context->makeCurrent();
        context->beginFrame();
        renderer->draw(frame);
        context->gl().Finish();
    }
    void keep(const std::string& name) {
        if (const char* prefix = std::getenv("ZARVIK_BENCH_SAVE")) renderer->readScreen().savePng(std::string(prefix) + "-" + name + ".png", nullptr);
    }
};

// The demo's road up to the tracked heart panel, then `bench_frames`.
nlohmann::json arScenario() {
    const auto text = zk::files::readAll(zk::readOnlyDataFolder() / "demo" / "demo.json");
    if (!text) {
        std::fprintf(stderr, "cannot read the demo scenario in %s\n", zk::readOnlyDataFolder().c_str());
        std::exit(1);
    }
    nlohmann::json demo = nlohmann::json::parse(*text);
    nlohmann::json steps = nlohmann::json::array();
    for (const auto& step : demo["steps"]) {
        steps.push_back(step);
        if (step.contains("tracking")) break;
    }
    steps.push_back({{"frames", 10}});
    steps.push_back({{"bench_frames", true}});
    demo["steps"] = steps;
    return demo;
}

// The anatomy product's skeleton lesson, its heaviest in triangles: the AR scene started on the
// product with its skeleton panel reported tracked, then `bench_frames` for the skeleton.
nlohmann::json skeletonScenario() {
    return {{"start_scene", "ARScene"},
            {"prefs", {{"VeskoSeries", "zv_human_anatomy"}, {"FirstRun", 1}}},
            {"steps",
             {{{"until_log", "assetLoaded zv_human_anatomy"}, {"timeout_s", 60}},
              {{"frames", 30}},
              {{"press", "Canvas/HandGesturesView/CloseButton"}},
              {{"frames", 10}},
              {{"tracking",
                {{"target", "AnatomySkeletonPanel"}, {"status", "TRACKED"},
                 {"pose", {{"position", {0, -0.05, 0.5}}, {"rotation", {0, 0, 0, 1}}}}}}},
              {{"seconds", 1.0}},
              {{"bench_frames", "skeleton"}}}}};
}

}  // namespace

int main(int argc, char** argv) {
    zk::bench::Report report(argc, argv, 5);
    Screen screen;
    std::string error;
    auto camera = Texture::loadPngFile(zk::readOnlyDataFolder() / "demo" / "camera.png", &error);
    if (!camera) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // A camera frame as the camera kind hands it over; its revision is bumped every frame, so
    // each drawn frame uploads a new picture as a live camera does.
    auto cameraImage = std::make_shared<Texture>(std::move(*camera));
    cameraImage->mipmaps = false;
    zk::CameraFrame cameraFrame{cameraImage, 0.0, 0, zk::CameraIntrinsics::fromFieldOfView(cameraImage->width, cameraImage->height)};

    bool measured = false, skeletonMeasured = false;
    zk::ScenarioExtensions::instance().addStep("bench_frames", [&](zk::ScenarioRun& run, const nlohmann::json& step) {
        zk::World& world = run.app().world();
        zk::SceneRenderer scene;
        std::vector<double> build;
        auto frame = [&](const zk::CameraFrame* image) {
            if (image) cameraImage->revision += 1;
            return zk::bench::seconds([&] {
                FrameDescription f;
                build.push_back(zk::bench::seconds([&] { f = scene.build(world, 1280, 720, image); }));
                screen.draw(f);
            });
        };
        if (step.value("bench_frames", nlohmann::json()) == "skeleton") {
            frame(&cameraFrame);
            screen.keep("ar_scene_skeleton");
            report.frameRate("render_ar_scene_skeleton", "the AR scene, the anatomy product's skeleton, the camera image",
                             [&] { return frame(&cameraFrame); }, 60);
            skeletonMeasured = true;
            return;
        }
        frame(&cameraFrame);
        screen.keep("ar_scene_camera");
        report.frameRate("render_ar_scene_camera", "the AR scene, the anatomy product, the camera image", [&] { return frame(&cameraFrame); }, 60);
        const auto buildWithCamera = zk::bench::spreadOf(build);
        build.clear();
        frame(nullptr);
        screen.keep("ar_scene");
        report.frameRate("render_ar_scene", "the AR scene, the anatomy product, no camera image", [&] { return frame(nullptr); }, 90);
        char line[200];
        std::snprintf(line, sizeof line, "scene-to-frame step (SceneRenderer::build): min %.3f  median %.3f  max %.3f ms\n",
                      buildWithCamera.min * 1e3, buildWithCamera.median * 1e3, buildWithCamera.max * 1e3);
        report.note(line);
        measured = true;
    });
    zk::PlayOptions options;
    options.scenarioFile = zk::readOnlyDataFolder() / "demo" / "bench_render.json";  // where camera.png and voice.wav are found
    options.quiet = true;
    {
        zk::ScenarioRun run(options, arScenario());
        if (run.run() != 0 || !measured) {
            std::fprintf(stderr, "the AR scene could not be reached\n");
            return 1;
        }
    }

    {
        zk::ScenarioRun run(options, skeletonScenario());
        if (run.run() != 0 || !skeletonMeasured) {
            std::fprintf(stderr, "the skeleton lesson could not be reached\n");
            return 1;
        }
    }

    const FrameDescription test = benchScene();
    screen.draw(test);
    screen.keep("test_scene");
    report.frameRate("render_test_scene", "50 meshes, two lines, a full canvas", [&] { return zk::bench::seconds([&] { screen.draw(test); }); }, 0);
    return report.finish();
}
