#include "platform/scene_render/render_service.h"

#include <algorithm>

#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/world.h"

namespace zk {

RenderService::RenderService(Target target, int width, int height, std::string windowTitle)
    : target_(target), width_(std::max(1, width)), height_(std::max(1, height)), title_(std::move(windowTitle)) {
    Screen::setSize(width_, height_);
}

// The World may already be gone (the application destroys it first), so it is not touched
// here; the callbacks it still holds see the token expire and do nothing.
RenderService::~RenderService() {
    alive_.reset();
    renderer_.reset();
    context_.reset();
}

void RenderService::addOverlay(Overlay overlay) { overlays_.push_back(std::move(overlay)); }

void RenderService::attach(World& world) {
    detach();
    world_ = &world;
    std::weak_ptr<RenderService*> alive = alive_;
    world.setRenderCallback([alive] {
        if (auto self = alive.lock()) (*self)->renderPhase();
    });
    // The World keeps its listeners; the token tells it whether this service is still there.
    // Taps on the UI: a Button is pressed when the pointer goes down and comes up on it.
    world.addFrameStartListener([alive, w = &world] {
        auto self = alive.lock();
        if (self && (*self)->world_ == w) (*self)->dispatchTaps();
    });
    Input::instance().setUiHitTest([alive](glm::vec2 p) {
        auto self = alive.lock();
        RenderService* s = self ? *self : nullptr;
        return s && s->world_ && s->scene_.pointerOverUi(*s->world_, p, s->width_, s->height_);
    });
    Input::instance().setUiTapTest([alive](glm::vec2 p) {
        auto self = alive.lock();
        RenderService* s = self ? *self : nullptr;
        return s && s->world_ && s->scene_.uiElementAt(*s->world_, p, s->width_, s->height_);
    });
}

void RenderService::dispatchTaps() {
    const Input& input = Input::instance();
    if (input.pointerPressedThisFrame()) tapped_ = scene_.buttonAt(*world_, input.pointerPosition(), width_, height_);
    if (input.pointerReleasedThisFrame()) {
        Button* under = scene_.buttonAt(*world_, input.pointerPosition(), width_, height_);
        Button* pressed = tapped_.get();
        tapped_.reset();
        if (pressed && pressed == under) pressed->press();
    }
}

void RenderService::detach() {
    if (!world_) return;
    world_->setRenderCallback(nullptr);
    Input::instance().setUiHitTest(nullptr);
    Input::instance().setUiTapTest(nullptr);
    world_ = nullptr;
}

void RenderService::setSize(int width, int height) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    Screen::setSize(width_, height_);
    if (context_ && !context_->resize(width_, height_)) problem_ = "the screen cannot be resized to " +
                                                                   std::to_string(width_) + "x" + std::to_string(height_);
}

void RenderService::requestFrame() {
    if (world_) requestedFrame_ = world_->time().frameCount;
}

bool RenderService::ensureContext() {
    if (renderer_) return true;
    if (contextFailed_) return false;
    std::string error;
    context_ = target_ == Target::Window ? render::GraphicsContext::createWindow(title_, width_, height_, &error)
                                         : render::GraphicsContext::createOffscreen(width_, height_, &error);
    if (!context_) {
        contextFailed_ = true;
        problem_ = "no screen to draw on: " + error;
        logError(problem_);
        return false;
    }
    renderer_ = std::make_unique<render::Renderer>(*context_);
    if (!renderer_->ok()) {
        contextFailed_ = true;
        problem_ = "the renderer cannot draw: " + renderer_->errors();
        logError(problem_);
        renderer_.reset();
        return false;
    }
    return true;
}

bool RenderService::drawNow(bool decorated) {
    if (!world_ || !ensureContext()) return false;
    context_->beginFrame();
    if (context_->width() != width_ || context_->height() != height_) {
        // The window was resized by its user: the screen takes the window's size.
        width_ = context_->width();
        height_ = context_->height();
        Screen::setSize(width_, height_);
    }
    auto frame = scene_.build(*world_, width_, height_, cameraFrames_ ? cameraFrames_() : nullptr);
    for (auto& overlay : overlays_)
        if (auto pass = overlay(width_, height_)) frame.canvases.push_back(std::move(*pass));
    if (decorated && decoration_) decoration_(frame, width_, height_);
    renderer_->draw(frame);
    drawnFrame_ = world_->time().frameCount;
    ++framesDrawn_;
    return true;
}

void RenderService::renderPhase() {
    if (!world_) return;
    const long frame = world_->time().frameCount;
    const bool wanted = target_ == Target::Window || requestedFrame_ == frame;
    if (!wanted || !drawNow(requestedFrame_ != frame)) return;
    if (requestedFrame_ == frame) {
        // A window's back buffer is gone after present, so a requested frame is read before it.
        captured_ = renderer_->readScreen();
        capturedFrame_ = frame;
    }
    context_->present();
}

std::optional<render::Texture> RenderService::readScreen(std::string* error) {
    const long frame = world_ ? world_->time().frameCount : -1;
    if (captured_ && capturedFrame_ == frame) return captured_;
    if (!drawNow()) {
        if (error) *error = problem_.empty() ? "the render service is not attached to a World" : problem_;
        return std::nullopt;
    }
    captured_ = renderer_->readScreen();
    capturedFrame_ = frame;
    return captured_;
}

std::optional<render::Texture> captureScreen() {
    auto* service = Services::get<RenderService>();
    if (!service) {
        logError("screen capture: there is no screen");
        return std::nullopt;
    }
    std::string error;
    auto pixels = service->readScreen(&error);
    if (!pixels) logError("screen capture: " + error);
    return pixels;
}

void requestScreenFrame() {
    if (auto* service = Services::get<RenderService>()) service->requestFrame();
}

}  // namespace zk
