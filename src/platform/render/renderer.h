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

namespace zk::render {

class FontAtlas;

class Renderer {
public:
    static constexpr int kMaxLights = 4;

    // Makes the context current and builds shaders and the glyph atlas; see ok().
    explicit Renderer(GraphicsContext& context, const std::string& fontPath = "");
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // False when the shaders could not be built (then draw() draws nothing).
    bool ok() const { return ok_; }
    // Problems met so far (shader build, font, meshes and textures that could not be drawn).
    const std::string& errors() const { return errors_; }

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
        bool skinned = false;
        GLsizei indexCount = 0;
        bool valid = false;
        std::uint64_t lastFrame = 0;
    };
    struct GpuTexture {
        std::weak_ptr<const Texture> owner;
        std::uint64_t revision = 0;
        GLuint name = 0;
        bool valid = false;
        std::uint64_t lastFrame = 0;
    };
    struct FlatVertex {
        glm::vec3 position;
        glm::vec2 uv;
        glm::vec4 color;
    };
    enum class FlatMode { Rgba = 0, Alpha = 1 };

    void buildPrograms();
    GLuint compile(const char* vertexSrc, const char* fragmentSrc, const char* name);
    const GpuMesh* mesh(const std::shared_ptr<const Mesh>& m);
    GLuint texture(const std::shared_ptr<const Texture>& t);
    void uploadTexture(GLuint name, const Texture& t);
    void evictUnused();
    void note(const std::string& problem);

    void drawCamera(const CameraPass& pass);
    void drawSky(const CameraView& camera, const glm::mat4& projection);
    void drawMeshes(const CameraPass& pass, const std::vector<const MeshDraw*>& draws, const glm::mat4& viewProj);
    void drawLines(const CameraPass& pass, const glm::mat4& viewProj);
    void drawCanvas(const CanvasPass& canvas);
    void flushFlat(const glm::mat4& mvp, GLuint tex, FlatMode mode);

    GraphicsContext& context_;
    const GlApi& gl_;
    bool ok_ = false;
    std::string errors_;
    std::unique_ptr<FontAtlas> font_;
    GLuint fontTexture_ = 0;
    std::uint64_t fontRevision_ = 0;

    GLuint litProgram_ = 0, skyProgram_ = 0, flatProgram_ = 0;
    GLuint flatVao_ = 0, flatVbo_ = 0, emptyVao_ = 0;
    GLuint whiteTexture_ = 0;
    std::vector<FlatVertex> flat_;
    std::unordered_map<const Mesh*, GpuMesh> meshes_;
    std::unordered_map<const Texture*, GpuTexture> textures_;
    std::uint64_t frame_ = 0;
};

}  // namespace zk::render
