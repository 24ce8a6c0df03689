#pragma once
// An OpenGL 3.3 core context and the framebuffer the renderer draws into: offscreen
// (EGL surfaceless on Mesa, OSMesa as fallback) or an SDL2 window for the interactive host.

#include <memory>
#include <string>

#include "platform/render/gl_api.h"

namespace zk::render {

class GraphicsContext {
public:
    virtual ~GraphicsContext() = default;
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // A headless context drawing into an RGBA8 + depth framebuffer of w x h pixels.
    // Uses Mesa's software rasteriser unless LIBGL_ALWAYS_SOFTWARE is set otherwise;
    // ZARVIK_OFFSCREEN_BACKEND=egl|osmesa forces one creator. Null with a message on failure.
    static std::unique_ptr<GraphicsContext> createOffscreen(int width, int height, std::string* error);
    // Sets the environment that picks Mesa's software rasteriser for offscreen contexts (values
    // already set are kept). createOffscreen does it too; a caller about to create one on
    // another thread does it first on its own, since the environment must not change while
    // other threads may read it.
    static void chooseOffscreenDriver();
    // A resizable SDL2 window with its own GL context (double buffered, vsync when offered).
    static std::unique_ptr<GraphicsContext> createWindow(const std::string& title, int width, int height,
                                                         std::string* error);

    virtual bool makeCurrent() = 0;
    // Leaves the calling thread without a current context, so that another thread may make
    // this one current.
    virtual void releaseCurrent() = 0;
    // Shows the finished frame (swaps a window's buffers; flushes an offscreen context).
    virtual void present() = 0;
    // Changes the drawing size; a window also changes its own size.
    virtual bool resize(int width, int height) = 0;
    // Called by the renderer before each frame: a window picks up a size the user gave it.
    virtual void beginFrame() {}

    int width() const { return width_; }
    int height() const { return height_; }
    // The GL framebuffer a frame is drawn into (0 for a window's default framebuffer).
    GLuint framebuffer() const { return framebuffer_; }
    const GlApi& gl() const { return gl_; }
    // Which creator made the context and the GL renderer string, for logs.
    const std::string& description() const { return description_; }
    // The SDL_Window of a window context, null offscreen.
    virtual void* nativeWindow() const { return nullptr; }

protected:
    GraphicsContext() = default;

    GlApi gl_;
    int width_ = 0;
    int height_ = 0;
    GLuint framebuffer_ = 0;
    std::string description_;
};

}  // namespace zk::render
