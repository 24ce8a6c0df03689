/*
 * Builds an OpenGL 3.3 core context through EGL, OSMesa or SDL and hides the choice behind one
 * interface. The offscreen factory checks the size, sets the environment, then tries EGL and after
 * it OSMesa; the window factory goes straight to SDL. Whichever class is used, its create step
 * gets a current context, loads the GL entry points through that library's own lookup and only
 * then makes GL calls. Offscreen contexts add a framebuffer object and publish its id and size in
 * the base class fields. A create that fails midway leaves the release of what it obtained to the
 * destructor.
 */
#include "platform/render/graphics_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/osmesa.h>
#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zk::render {
namespace {

constexpr int kMaxSize = 16384;

// Both limits are inclusive: 1 and 16384 pass, 0 and 16385 do not. A null error pointer just drops
// the message, which the resize methods rely on.
bool validSize(int w, int h, std::string* error) {
    if (w <= 0 || h <= 0 || w > kMaxSize || h > kMaxSize) {
        if (error) *error = "invalid framebuffer size " + std::to_string(w) + "x" + std::to_string(h);
        return false;
    }
    return true;
}

// The colour + depth renderbuffers an offscreen context draws into.
class OffscreenTarget {
public:
    // Needs the owning context to be current, as it works through GL calls. An earlier target is
    // deleted first, so the same method serves first creation and resizing, and the old picture is
    // lost. On success the new framebuffer stays bound; on failure the ids are back to zero.
    bool create(const GlApi& gl, int w, int h, std::string* error) {
        destroy(gl);
        gl.GenFramebuffers(1, &fbo_);
        gl.GenRenderbuffers(2, rb_);
        gl.BindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        gl.BindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
        GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            if (error) *error = "offscreen framebuffer incomplete (status " + std::to_string(status) + ")";
            destroy(gl);
            return false;
        }
        return true;
    }
    // The class has no destructor because deleting needs the GL table and a current context, which
    // the owner provides. Zeroed ids make a second call do nothing, and a call before create never
    // reaches the GL function pointers.
    void destroy(const GlApi& gl) {
        if (fbo_ != 0) gl.DeleteFramebuffers(1, &fbo_);
        if (rb_[0] != 0) gl.DeleteRenderbuffers(2, rb_);
        fbo_ = 0;
        rb_[0] = rb_[1] = 0;
    }
    GLuint fbo() const { return fbo_; }

private:
    GLuint fbo_ = 0;
    GLuint rb_[2] = {0, 0};
};

std::string rendererString(const GlApi& gl) {
    const auto* r = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    const auto* v = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    return std::string(r ? r : "?") + ", " + (v ? v : "?");
}

// ---------------------------------------------------------------------------- EGL

void* eglLookup(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

class EglContext final : public GraphicsContext {
public:
    // The context is made current once more because the framebuffer belongs to it. It is released
    // before being destroyed, since EGL puts off destroying a context that is still current. If
    // loading the GL functions failed, the target's ids are still zero and no GL call is made.
    ~EglContext() override {
        if (context_ != EGL_NO_CONTEXT) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
            target_.destroy(gl_);
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
        // The display is shared by every context of the process; it is left initialised
        // because eglTerminate would destroy the contexts of other owners too.
    }

    bool create(int w, int h, std::string* error) {
        // With no display, this query returns the client extensions, or null where EGL cannot
        // report them, hence the null test before the search.
        const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!clientExt || !std::strstr(clientExt, "EGL_MESA_platform_surfaceless")) {
            if (error) *error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
            return false;
        }
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            if (error) *error = "eglGetPlatformDisplayEXT is not available";
            return false;
        }
        display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
            if (error) *error = "eglInitialize failed on the surfaceless platform";
            return false;
        }
        // The bound API is per thread and starts as OpenGL ES, so this has to come before the
        // context is created.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            if (error) *error = "EGL cannot bind the desktop OpenGL API";
            return false;
        }
        // No surface type is given, and EGL then asks for window support, which a platform without
        // windows may not offer. An empty result is therefore no error: config goes back to null
        // and the context is created without a config.
        const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display_, configAttribs, &config, 1, &count) || count < 1) config = nullptr;
        const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
        context_ = eglCreateContext(display_, config ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
        if (context_ == EGL_NO_CONTEXT) {
            if (error) *error = "eglCreateContext failed for OpenGL 3.3 core (error " + std::to_string(eglGetError()) + ")";
            return false;
        }
        if (!makeCurrent()) {
            if (error) *error = "eglMakeCurrent without a surface failed";
            return false;
        }
        if (!gl_.load(eglLookup, error)) return false;
        if (!target_.create(gl_, w, h, error)) return false;
        framebuffer_ = target_.fbo();
        width_ = w;
        height_ = h;
        description_ = "EGL surfaceless: " + rendererString(gl_);
        return true;
    }

    bool makeCurrent() override {
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    void releaseCurrent() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
    void present() override { gl_.Flush(); }
    // The order of the tests matters: a bad size is rejected before the old target is touched, and
    // the context is current before create makes GL calls. The new framebuffer may have another
    // id, so callers should read framebuffer() again after resizing.
    bool resize(int w, int h) override {
        if (!validSize(w, h, nullptr) || !makeCurrent() || !target_.create(gl_, w, h, nullptr)) return false;
        framebuffer_ = target_.fbo();
        width_ = w;
        height_ = h;
        return true;
    }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    OffscreenTarget target_;
};

// ---------------------------------------------------------------------------- OSMesa

// OSMesa is opened at run time so that its GL symbols never meet libGL's in one process
// unless the EGL path failed.
struct OsMesaLibrary {
    void* handle = nullptr;
    OSMesaContext (*createContextAttribs)(const int*, OSMesaContext) = nullptr;
    GLboolean (*makeCurrent)(OSMesaContext, void*, GLenum, GLsizei, GLsizei) = nullptr;
    void (*destroyContext)(OSMesaContext) = nullptr;
    OSMESAproc (*getProcAddress)(const char*) = nullptr;

    // The lookup runs once, on the first call, and its result is kept for the life of the process,
    // a failure included. The handle is not closed, as the stored function pointers point into the
    // library.
    static OsMesaLibrary* get() {
        static OsMesaLibrary lib = [] {
            OsMesaLibrary l;
            for (const char* name : {"libOSMesa.so.8", "libOSMesa.so.6", "libOSMesa.so"}) {
                l.handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
                if (l.handle) break;
            }
            if (!l.handle) return l;
            l.createContextAttribs = reinterpret_cast<decltype(l.createContextAttribs)>(
                dlsym(l.handle, "OSMesaCreateContextAttribs"));
            l.makeCurrent = reinterpret_cast<decltype(l.makeCurrent)>(dlsym(l.handle, "OSMesaMakeCurrent"));
            l.destroyContext = reinterpret_cast<decltype(l.destroyContext)>(dlsym(l.handle, "OSMesaDestroyContext"));
            l.getProcAddress = reinterpret_cast<decltype(l.getProcAddress)>(dlsym(l.handle, "OSMesaGetProcAddress"));
            return l;
        }();
        // Covers two cases at once: without a library all four pointers are still null, and a
        // build lacking one of the functions is refused too.
        if (!lib.createContextAttribs || !lib.makeCurrent || !lib.destroyContext || !lib.getProcAddress)
            return nullptr;
        return &lib;
    }
};

// get() can return null, so this is valid only once create has found the library, which is when it
// is passed to load.
void* osmesaLookup(const char* name) {
    return reinterpret_cast<void*>(OsMesaLibrary::get()->getProcAddress(name));
}

class OsMesaGraphicsContext final : public GraphicsContext {
public:
    // The target goes first, while its context is current. context_ is set only after lib_ was
    // found, so testing it is enough for both.
    ~OsMesaGraphicsContext() override {
        if (context_) {
            makeCurrent();
            target_.destroy(gl_);
            lib_->destroyContext(context_);
        }
    }

    bool create(int w, int h, std::string* error) {
        lib_ = OsMesaLibrary::get();
        if (!lib_) {
            if (error) *error = "OSMesa library (libOSMesa.so.8) not found";
            return false;
        }
        const int attribs[] = {OSMESA_FORMAT, OSMESA_RGBA, OSMESA_DEPTH_BITS, 24, OSMESA_PROFILE, OSMESA_CORE_PROFILE,
                               OSMESA_CONTEXT_MAJOR_VERSION, 3, OSMESA_CONTEXT_MINOR_VERSION, 3, 0};
        context_ = lib_->createContextAttribs(attribs, nullptr);
        if (!context_) {
            if (error) *error = "OSMesaCreateContextAttribs failed for OpenGL 3.3 core";
            return false;
        }
        if (!makeCurrent()) {
            if (error) *error = "OSMesaMakeCurrent failed";
            return false;
        }
        if (!gl_.load(osmesaLookup, error)) return false;
        if (!target_.create(gl_, w, h, error)) return false;
        framebuffer_ = target_.fbo();
        width_ = w;
        height_ = h;
        description_ = "OSMesa: " + rendererString(gl_);
        return true;
    }

    // The renderer draws into its own framebuffer object, so OSMesa's buffer is one pixel.
    bool makeCurrent() override {
        // The four bytes of dummy_ hold that one RGBA pixel. OSMesa keeps the pointer while the
        // context is current, so the buffer is a member and not a local.
        return lib_->makeCurrent(context_, dummy_, GL_UNSIGNED_BYTE, 1, 1) == GL_TRUE;
    }
    void releaseCurrent() override { lib_->makeCurrent(nullptr, nullptr, 0, 0, 0); }
    void present() override { gl_.Flush(); }
    bool resize(int w, int h) override {
        if (!validSize(w, h, nullptr) || !makeCurrent() || !target_.create(gl_, w, h, nullptr)) return false;
        framebuffer_ = target_.fbo();
        width_ = w;
        height_ = h;
        return true;
    }

private:
    OsMesaLibrary* lib_ = nullptr;
    OSMesaContext context_ = nullptr;
    unsigned char dummy_[4] = {0, 0, 0, 0};
    OffscreenTarget target_;
};

// ---------------------------------------------------------------------------- SDL2

void* sdlLookup(const char* name) { return SDL_GL_GetProcAddress(name); }

class SdlWindowContext final : public GraphicsContext {
public:
    // Tears down in reverse order of creation, each step guarded so that a create that stopped
    // early is undone only as far as it got. SDL counts subsystem initialisations, so the quit
    // must match a successful init, which initialised_ records.
    ~SdlWindowContext() override {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool create(const std::string& title, int w, int h, std::string* error) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (error) *error = std::string("SDL video initialisation failed: ") + SDL_GetError();
            return false;
        }
        initialised_ = true;
        // These attributes shape the window's pixel format as well as the context, so they have to
        // be set before the window is created.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
        if (!window_) {
            if (error) *error = std::string("SDL window creation failed: ") + SDL_GetError();
            return false;
        }
        // SDL also makes the new context current, so load can follow without a makeCurrent call.
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) {
            if (error) *error = std::string("SDL OpenGL 3.3 core context creation failed: ") + SDL_GetError();
            return false;
        }
        SDL_GL_SetSwapInterval(1);
        if (!gl_.load(sdlLookup, error)) return false;
        beginFrame();
        description_ = std::string("SDL2 ") + SDL_GetCurrentVideoDriver() + ": " + rendererString(gl_);
        return true;
    }

    bool makeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
    void releaseCurrent() override { SDL_GL_MakeCurrent(window_, nullptr); }
    void present() override { SDL_GL_SwapWindow(window_); }
    // The stored size is read back from the window after the request, so width() and height() may
    // differ from w and h.
    bool resize(int w, int h) override {
        if (!validSize(w, h, nullptr)) return false;
        SDL_SetWindowSize(window_, w, h);
        beginFrame();
        return true;
    }
    void beginFrame() override { SDL_GL_GetDrawableSize(window_, &width_, &height_); }
    void* nativeWindow() const override { return window_; }

private:
    bool initialised_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

}  // namespace

void GraphicsContext::chooseOffscreenDriver() {
    // Software rendering keeps offscreen images identical across machines with and without GPUs.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
}

std::unique_ptr<GraphicsContext> GraphicsContext::createOffscreen(int width, int height, std::string* error) {
    if (!validSize(width, height, error)) return nullptr;
    chooseOffscreenDriver();
    const char* forced = std::getenv("ZARVIK_OFFSCREEN_BACKEND");
    std::string want = forced ? forced : "";
    std::string eglError, osmesaError;
    // An unset variable tries EGL first and OSMesa if that fails; a named backend skips the other.
    // A failed egl object is destroyed at the end of its block, before OSMesa is tried.
    if (want.empty() || want == "egl") {
        auto egl = std::make_unique<EglContext>();
        if (egl->create(width, height, &eglError)) return egl;
    }
    if (want.empty() || want == "osmesa") {
        auto osmesa = std::make_unique<OsMesaGraphicsContext>();
        if (osmesa->create(width, height, &osmesaError)) return osmesa;
    }
    // An unknown name such as glx runs neither block above and gets its own message. Otherwise
    // both outcomes are reported, so with egl forced and failing the text gives EGL's reason and
    // then "OSMesa: not tried".
    if (error) {
        if (!want.empty() && want != "egl" && want != "osmesa")
            *error = "ZARVIK_OFFSCREEN_BACKEND must be egl or osmesa, not '" + want + "'";
        else
            *error = "no offscreen OpenGL context: EGL: " + (eglError.empty() ? "not tried" : eglError) +
                     "; OSMesa: " + (osmesaError.empty() ? "not tried" : osmesaError);
    }
    return nullptr;
}

std::unique_ptr<GraphicsContext> GraphicsContext::createWindow(const std::string& title, int width, int height,
                                                               std::string* error) {
    if (!validSize(width, height, error)) return nullptr;
    auto window = std::make_unique<SdlWindowContext>();
    if (!window->create(title, width, height, error)) return nullptr;
    return window;
}

}  // namespace zk::render
