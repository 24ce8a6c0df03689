// Frames per second of a test scene at 1280x720 offscreen: 50 lit meshes (cubes, spheres,
// cylinders, some translucent), two lines and a full screen-space canvas of images and texts.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render.h"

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

void BM_Frame1280x720(benchmark::State& state) {
    std::string error;
    auto context = GraphicsContext::createOffscreen(1280, 720, &error);
    if (!context) {
        state.SkipWithError(error.c_str());
        return;
    }
    Renderer renderer(*context);
    const FrameDescription frame = benchScene();
    renderer.draw(frame);
    // ZARVIK_BENCH_SAVE=file.png keeps one frame so the scene can be looked at.
    if (const char* save = std::getenv("ZARVIK_BENCH_SAVE")) renderer.readScreen().savePng(save, nullptr);
    context->gl().Finish();
    for (auto _ : state) {
        renderer.draw(frame);
        context->present();
        context->gl().Finish();  // count the rasterising, not only the queueing
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(context->description());
}
BENCHMARK(BM_Frame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameWithCapture1280x720(benchmark::State& state) {
    std::string error;
    auto context = GraphicsContext::createOffscreen(1280, 720, &error);
    if (!context) {
        state.SkipWithError(error.c_str());
        return;
    }
    Renderer renderer(*context);
    const FrameDescription frame = benchScene();
    for (auto _ : state) {
        renderer.draw(frame);
        benchmark::DoNotOptimize(renderer.readScreen());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameWithCapture1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
