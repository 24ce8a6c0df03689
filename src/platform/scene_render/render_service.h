#pragma once
// The application's screen: a GL context (offscreen at a settable size for tests and
// scenarios, or the interactive host's window), the renderer and the scene renderer, driven
// from the World's render phase. Offscreen, a frame is drawn only when something asks for its
// pixels (a capture, a screenshot step); the window draws every frame. The context is made on
// the first draw, so runs that never look at the screen need no GL at all.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/camera.h"
#include "platform/render/graphics_context.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "platform/scene.h"
#include "platform/scene_render/scene_renderer.h"
#include "platform/ui.h"

namespace zk {

class World;

class RenderService {
public:
    enum class Target { Offscreen, Window };

    // Sets Screen's size to w x h at once; the context follows on the first draw.
    RenderService(Target target, int width, int height, std::string windowTitle = "Zarvik AR");
    ~RenderService();
    RenderService(const RenderService&) = delete;
    RenderService& operator=(const RenderService&) = delete;

    // Takes the World's render phase and the UI hit test of Input; detach() gives them back.
    void attach(World& world);
    void detach();

    // Sizes below 1 are taken as 1; Screen follows.
    void setSize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // The camera frame to draw behind the scene (null: none), asked for at every draw.
    void setCameraFrames(std::function<const CameraFrame*()> newestFrame) { cameraFrames_ = std::move(newestFrame); }
    // The renderer, once something was drawn (null before).
    const render::Renderer* renderer() const { return renderer_.get(); }

    // Something drawn over the whole frame after the scenes' own canvases (a full-screen movie,
    // the gallery picker); it returns nothing while it has nothing to show. Later ones on top.
    using Overlay = std::function<std::optional<render::CanvasPass>(int width, int height)>;
    void addOverlay(Overlay overlay);

    // Makes the offscreen context and the renderer on a thread of their own, so that loading the
    // GL driver and building the shaders overlap the application's other start-up work; the
    // first draw or size change waits for them. Nothing for a window (it is made on the thread
    // that draws it) or once a context was made or tried.
    void prepareInBackground();

    // The render phase of the frame now running will draw (and keep its pixels for readScreen).
    void requestFrame();
    // Something the host draws over the window's frames (a statistics overlay, say); it is
    // left out of every frame whose pixels are read (captures, screenshots).
    using Decoration = std::function<void(render::FrameDescription& frame, int width, int height)>;
    void setDecoration(Decoration decoration) { decoration_ = std::move(decoration); }
    // The finished screen of the current frame as 24-bit RGB, top row first: the pixels the
    // render phase drew, or, when it did not draw, the scene drawn now. Empty with *error when
    // no GL context can be made.
    std::optional<render::Texture> readScreen(std::string* error = nullptr);

    long framesDrawn() const { return framesDrawn_; }
    // Problems of the context or renderer (empty when it draws).
    const std::string& problem() const { return problem_; }

private:
    // A context and its renderer, or why there are none.
    struct Drawing {
        std::unique_ptr<render::GraphicsContext> context;
        std::unique_ptr<render::Renderer> renderer;
        std::string problem;
    };
    static Drawing makeDrawing(Target target, int width, int height, const std::string& title);
    void adopt(Drawing drawing);
    // Waits for prepareInBackground's thread and takes over what it made.
    void finishPreparing();
    bool ensureContext();
    void renderPhase();
    void dispatchTaps();
    bool drawNow(bool decorated = false);

    Target target_;
    int width_;
    int height_;
    std::string title_;
    World* world_ = nullptr;
    std::unique_ptr<render::GraphicsContext> context_;
    std::unique_ptr<render::Renderer> renderer_;
    std::thread preparing_;
    Drawing prepared_;  // written by preparing_ only, until it is joined
    SceneRenderer scene_;
    std::function<const CameraFrame*()> cameraFrames_;
    std::vector<Overlay> overlays_;
    std::string problem_;
    Decoration decoration_;
    bool contextFailed_ = false;
    long requestedFrame_ = -1;
    long drawnFrame_ = -1;
    long capturedFrame_ = -1;
    long framesDrawn_ = 0;
    std::optional<render::Texture> captured_;
    Ref<Button> tapped_;  // the Button under the pointer when it went down
    std::shared_ptr<RenderService*> alive_ = std::make_shared<RenderService*>(this);
};

// The screen capture that Behaviours use at the end of a frame: the current frame's pixels
// from the application's RenderService (empty with a logged error when there is none).
std::optional<render::Texture> captureScreen();
// Asks the application's RenderService to draw the frame now running (before its render phase).
void requestScreenFrame();

}  // namespace zk
