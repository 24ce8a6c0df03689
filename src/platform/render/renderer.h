#pragma once
// Draws a FrameDescription with OpenGL 3.3 core into a GraphicsContext's framebuffer, and
// reads the finished screen back. Offscreen and windowed contexts take the same path.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "platform/render/frame.h"
#include "platform/render/graphics_context.h"
#include "platform/render/lit_shader.h"

namespace zk::render {

class FontAtlas;
class BackgroundCopy;
class CanvasLayers;

class Renderer {
public:
    static constexpr int kMaxLights = LitVariant::kMaxLights;

    // Makes the context current and builds shaders and the glyph atlas; see ok().
    explicit Renderer(GraphicsContext& context, const std::string& fontPath = "");
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // False when the shaders could not be built (then draw() draws nothing).
    bool ok() const { return ok_; }
    // Problems met so far (shader build, font, meshes and textures that could not be drawn).
    const std::string& errors() const { return errors_; }
    // Textures given new storage, and textures whose new pixels went into the storage they had.
    std::uint64_t textureAllocations() const;
    std::uint64_t textureUpdates() const;
    // Canvases drawn into a layer, and frames that blended a layer drawn before.
    std::uint64_t canvasLayersDrawn() const;
    std::uint64_t canvasLayersReused() const;

    // Cameras first (opaque meshes, lines, then translucent meshes back to front), then the canvases.
    void draw(const FrameDescription& frame);
    // The current screen as 24-bit RGB, top row first (call after draw, before present).
    Texture readScreen();

    int screenWidth() const { return context_.width(); }
    int screenHeight() const { return context_.height(); }

private:
    struct GpuMesh {
        std::weak_ptr<const Mesh> owner;
        std::uint64_t revision = 0;
        GLuint vao = 0, vbo = 0, ebo = 0;
        GLuint skinVbo = 0, morphVbo = 0;  // joints and weights; morph offsets (0: none)
        bool skinned = false, morphed = false;
        GLsizei indexCount = 0;
        bool valid = false;
        std::uint64_t lastFrame = 0;
        // What the GPU texture holds, so a camera frame of the same size updates it in place.
        int width = 0, height = 0;
        Texture::Format format = Texture::Format::RGBA8;
        bool streamed = false;
    };
    struct GpuTexture {
        std::weak_ptr<const Texture> owner;
        std::uint64_t revision = 0;
        GLuint name = 0;
        bool valid = false;
        std::uint64_t lastFrame = 0;
        int width = 0, height = 0;  // of the storage made for it (0: none yet)
        bool mipmaps = false, smooth = false;
    };
    struct FlatVertex {
        glm::vec3 position;
        glm::vec2 uv;
        glm::vec4 color;
    };
    enum class FlatMode { Rgba = 0, Alpha = 1, Plain = 2 };
    struct FlatProgram {
        GLuint id = 0;
        GLint mvp = -1;
    };
    // One built variant of the lit shader and where its uniforms are (-1: not in this variant).
    struct LitProgram {
        GLuint id = 0;
        GLint model = -1, viewProj = -1, normalMatrix = -1, joints = -1, morphWeights = -1;
        GLint color = -1, emission = -1, ambient = -1, lightPosition = -1, lightDirection = -1, lightColor = -1;
    };

    void buildPrograms();
    GLuint compile(const char* vertexSrc, const char* fragmentSrc, const char* name);
    // The lit program for the variant, built on first use (null when it does not build).
    const LitProgram* litProgram(const LitVariant& variant);
    const GpuMesh* mesh(const std::shared_ptr<const Mesh>& m);
    GLuint texture(const std::shared_ptr<const Texture>& t);
    // A texture whose pixels change (a camera or video frame of the same size) keeps its
    // storage and gets the new pixels written into it.
    void uploadTexture(GpuTexture& g, const Texture& t);
    std::uint64_t textureAllocations_ = 0;
    std::uint64_t textureUpdates_ = 0;
    void evictUnused();
    void note(const std::string& problem);

    // depthReadLater: a later camera draws over this one without clearing depth;
    // backgroundDrawn: the camera image is already on the screen.
    void drawCamera(const CameraPass& pass, bool depthReadLater, bool backgroundDrawn);
    // The camera image lies under what a camera draws when it clears no colour.
    static bool showsBackground(const CameraView& camera);
    // The camera image copied texel for texel into the viewport; false when its size differs
    // (or the copy fails) and it must be drawn as a quad.
    bool copyBackground(const CameraView& camera, const glm::ivec4& viewport);
    void drawBackground(const CameraView& camera, const glm::ivec4& viewport);
    void drawSky(const CameraView& camera, const glm::mat4& projection);
    void drawMeshes(const CameraPass& pass, const std::vector<const MeshDraw*>& draws, const glm::mat4& viewProj);
    void drawLines(const CameraPass& pass, const glm::mat4& viewProj);
    // The canvases in order, those unchanged since the last frame through CanvasLayers.
    void drawCanvases(const std::vector<CanvasPass>& canvases);
    void drawCanvas(const CanvasPass& canvas);
    // Marks the sprites of a canvas blended from its layer as still in use.
    void keepTextures(const CanvasPass& canvas);
    // While a layer is drawn: records the screen area of the batched triangles.
    void coverBatch(const glm::mat4& mvp);
    void drawUiMesh(const UiMeshDraw& item, const CanvasPass& canvas);
    void flushFlat(const glm::mat4& mvp, GLuint tex, FlatMode mode);

    GraphicsContext& context_;
    const GlApi& gl_;
    bool ok_ = false;
    std::string errors_;
    std::unique_ptr<FontAtlas> font_;
    GLuint fontTexture_ = 0;
    std::uint64_t fontRevision_ = 0;

    std::unordered_map<std::uint32_t, LitProgram> litPrograms_;
    GLuint skyProgram_ = 0, copyProgram_ = 0;
    FlatProgram flatPrograms_[3];  // by FlatMode
    GLuint flatVao_ = 0, flatVbo_ = 0, emptyVao_ = 0;
    GLuint whiteTexture_ = 0;
    std::unique_ptr<BackgroundCopy> backgroundCopy_;
    std::unique_ptr<CanvasLayers> canvasLayers_;  // made with the programs, so never null while drawing
    glm::ivec4 canvasViewport_{0};  // the pixels the canvas being drawn maps its clip space to
    std::vector<FlatVertex> flat_;
    std::unordered_map<const Mesh*, GpuMesh> meshes_;
    std::unordered_map<const Texture*, GpuTexture> textures_;
    std::uint64_t frame_ = 0;
    bool depthCleared_ = false;  // the whole depth buffer is clear: nothing has been drawn with depth since the clear
};

}  // namespace zk::render
