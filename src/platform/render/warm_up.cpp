#include "platform/render/warm_up.h"

#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/canvas_layers.h"
#include "platform/render/renderer.h"

namespace zk::render {

namespace {

std::shared_ptr<const Texture> image(int width, int height, Texture::Format format, bool mipmaps) {
    auto t = std::make_shared<Texture>();
    t->width = width;
    t->height = height;
    t->format = format;
    t->mipmaps = mipmaps;
    t->pixels.assign(static_cast<std::size_t>(width) * height * t->channels(), 160);
    return t;
}

}  // namespace

FrameDescription warmUpFrame() {
    FrameDescription frame;
    const auto quad = std::make_shared<const Mesh>(Mesh::quad());

    CameraPass scene;
    scene.view = CameraView::lookAt({0, 0, 2}, {0, 0, 0});
    scene.view.clearMode = CameraView::ClearMode::DepthOnly;
    // A camera frame (RGB, replaced many times a second, so without mipmaps) under a small viewport.
    scene.view.background = image(48, 27, Texture::Format::RGB8, false);
    scene.view.viewport = {0.0f, 0.0f, 0.25f, 0.25f};
    for (const glm::vec3 direction : {glm::vec3(0.3f, -0.6f, -1.0f), glm::vec3(-0.5f, 0.2f, -1.0f)}) {
        Light light;
        light.direction = direction;
        scene.lights.push_back(light);
    }
    MeshDraw plain;
    plain.mesh = quad;
    scene.meshes.push_back(plain);
    MeshDraw textured = plain;
    textured.material.mainTexture = image(16, 16, Texture::Format::RGBA8, true);
    textured.model = glm::translate(glm::mat4(1.0f), {0.3f, 0.0f, 0.1f});
    scene.meshes.push_back(textured);
    MeshDraw seeThrough = plain;
    seeThrough.material.color.a = 0.5f;
    seeThrough.material.doubleSided = true;
    seeThrough.model = glm::translate(glm::mat4(1.0f), {-0.3f, 0.0f, 0.2f});
    scene.meshes.push_back(seeThrough);
    LineDraw line;
    line.points = {{-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}};
    scene.lines.push_back(line);
    frame.cameras.push_back(std::move(scene));

    CanvasPass canvas;
    UiImageDraw rectangle;
    rectangle.rect = {{0, 0}, {24, 12}};
    canvas.items.emplace_back(rectangle);
    UiImageDraw sprite = rectangle;
    sprite.sprite = image(16, 16, Texture::Format::RGBA8, true);  // a power of two
    canvas.items.emplace_back(sprite);
    UiImageDraw sliced = rectangle;
    sliced.sprite = image(24, 24, Texture::Format::RGBA8, true);  // not a power of two
    sliced.border = glm::vec4(4.0f);
    sliced.borderSize = glm::vec4(4.0f);
    canvas.items.emplace_back(sliced);
    UiTextDraw text;
    text.rect = {{0, 0}, {64, 16}};
    text.utf8 = "Ag";
    canvas.items.emplace_back(text);
    frame.canvases.push_back(std::move(canvas));
    // The model on a canvas of its own, so that the one above can go through a layer.
    CanvasPass withModel;
    UiMeshDraw model;
    model.rect = {{0, 0}, {16, 16}};
    model.mesh = quad;
    withModel.items.emplace_back(model);
    frame.canvases.push_back(std::move(withModel));
    return frame;
}

void warmUp(Renderer& renderer) {
    // Until the first canvas, still all the while, is drawn through a layer.
    const FrameDescription frame = warmUpFrame();
    for (int i = 0; i < CanvasLayers::kSettleFrames; ++i) renderer.draw(frame);
    renderer.draw(FrameDescription{});
}

}  // namespace zk::render
