/*
 * Draws a World's frames to a screen and turns pointer taps on it into Button presses. After
 * attach(), the World's render callback leads through renderPhase() to drawNow(), which makes the
 * context if needed, has SceneRenderer describe the scene, adds the overlays and passes the result
 * to the renderer. readScreen() uses the same path but first looks for pixels already captured in
 * the current frame. The context and renderer are made on the drawing thread or on a helper
 * thread, and both ways end in adopt().
 */
#include "platform/scene_render/render_service.h"

#include <algorithm>

#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/render/warm_up.h"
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
    // The callbacks hold only a weak_ptr to this token, so their lock() fails from here on. The
    // helper thread is joined next because it writes prepared_, and destroying a joinable
    // std::thread would end the program.
    alive_.reset();
    if (preparing_.joinable()) {
        preparing_.join();
        // The renderer lets go of its GL objects with its context current.
        if (prepared_.context) prepared_.context->makeCurrent();
        prepared_.renderer.reset();
        prepared_.context.reset();
    }
    // The renderer was built on a reference to the context, so it has to go first.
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
        // detach() does not remove this listener. Comparing the World keeps the listener of an
        // earlier World quiet once the service is attached to another.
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
    // The press is handled before the release, so a tap that starts and ends within one frame
    // still counts.
    if (input.pointerPressedThisFrame()) tapped_ = scene_.buttonAt(*world_, input.pointerPosition(), width_, height_);
    if (input.pointerReleasedThisFrame()) {
        Button* under = scene_.buttonAt(*world_, input.pointerPosition(), width_, height_);
        Button* pressed = tapped_.get();
        tapped_.reset();
        // Releasing on a different Button presses nothing. The null test is needed because two
        // nulls, a tap beside all Buttons, would compare equal.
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
    // A context still being made on the helper thread has the old size, so it is taken over first
    // and the resize below reaches it. With no context yet, the new size is simply used when one
    // is made.
    finishPreparing();
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    Screen::setSize(width_, height_);
    if (context_ && !context_->resize(width_, height_)) problem_ = "the screen cannot be resized to " +
                                                                   std::to_string(width_) + "x" + std::to_string(height_);
}

void RenderService::requestFrame() {
    if (world_) requestedFrame_ = world_->time().frameCount;
}

RenderService::Drawing RenderService::makeDrawing(Target target, int width, int height, const std::string& title) {
    Drawing d;
    std::string error;
    d.context = target == Target::Window ? render::GraphicsContext::createWindow(title, width, height, &error)
                                         : render::GraphicsContext::createOffscreen(width, height, &error);
    if (!d.context) {
        d.problem = "no screen to draw on: " + error;
        return d;
    }
    d.renderer = std::make_unique<render::Renderer>(*d.context);
    // A failed renderer is dropped while its context is kept; the non-empty problem is what tells
    // adopt() of the failure.
    if (!d.renderer->ok()) {
        d.problem = "the renderer cannot draw: " + d.renderer->errors();
        d.renderer.reset();
    }
    return d;
}

void RenderService::adopt(Drawing drawing) {
    context_ = std::move(drawing.context);
    renderer_ = std::move(drawing.renderer);
    if (drawing.problem.empty()) return;
    // A failure is final: ensureContext() returns false from now on without another attempt, so
    // the error is not logged at every draw.
    contextFailed_ = true;
    problem_ = std::move(drawing.problem);
    logError(problem_);
}

void RenderService::prepareInBackground() {
    if (target_ != Target::Offscreen || context_ || contextFailed_ || preparing_.joinable()) return;
    render::GraphicsContext::chooseOffscreenDriver();
    preparing_ = std::thread([this, width = width_, height = height_] {
        prepared_ = makeDrawing(Target::Offscreen, width, height, title_);
        if (prepared_.renderer) render::warmUp(*prepared_.renderer);
        // A GL context can be current on only one thread at a time, so this thread must let go
        // before finishPreparing() can take it.
        if (prepared_.context) prepared_.context->releaseCurrent();
    });
}

void RenderService::finishPreparing() {
    if (!preparing_.joinable()) return;
    preparing_.join();
    // An earlier problem is kept, since it says more about the cause than a failed takeover would.
    if (prepared_.context && !prepared_.context->makeCurrent() && prepared_.problem.empty()) {
        prepared_.renderer.reset();
        prepared_.problem = "the screen's context cannot be taken over from the thread that made it";
    }
    adopt(std::move(prepared_));
    prepared_ = Drawing();
}

bool RenderService::ensureContext() {
    finishPreparing();
    if (renderer_) return true;
    if (contextFailed_) return false;
    adopt(makeDrawing(target_, width_, height_, title_));
    return renderer_ != nullptr;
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
    // Runs after the overlays were appended, so the decoration receives the complete frame.
    if (decorated && decoration_) decoration_(frame, width_, height_);
    renderer_->draw(frame);
    drawnFrame_ = world_->time().frameCount;
    ++framesDrawn_;
    return true;
}

void RenderService::renderPhase() {
    if (!world_) return;
    const long frame = world_->time().frameCount;
    // A request counts only for the frame it was made in: requestedFrame_ 12 matches frameCount 12
    // and no longer matches at 13, so it needs no clearing. A requested frame is drawn without the
    // decoration, in a window too.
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
    // Repeated reads within a frame return the same pixels. Otherwise the scene is drawn here,
    // undecorated and without present(), and kept for the next read.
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
    // Silently does nothing when no service is registered, unlike captureScreen(), which logs it.
    if (auto* service = Services::get<RenderService>()) service->requestFrame();
}

}  // namespace zk
