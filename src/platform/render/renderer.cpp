/*
 * Draws a frame description with OpenGL 3.3: the cameras in order, then the canvases over them.
 * Each camera fills its viewport with a background, sky or colour, then opaque meshes, lines and
 * translucent meshes; canvases gather quads in flat_ and flush them in batches. Meshes and
 * textures are uploaded on first use into caches keyed by address, stamped with frame_, and
 * evicted at the end of a frame once unused. Problems are collected as text by note. The private
 * drawing methods rely on draw having made the context current.
 */
#include "platform/render/renderer.h"
#include "platform/render/font_files.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/render/background_copy.h"
#include "platform/render/canvas_layers.h"
#include "platform/render/font_atlas.h"
#include "platform/render/lit_shader.h"
#include "platform/render/nine_slice.h"
#include "platform/render/projection.h"

namespace zk::render {

namespace {

// Builds one triangle from gl_VertexID, with corners (-1,-1), (3,-1) and (-1,3). It covers the
// whole clip square, so no vertex buffer is needed and no diagonal edge crosses the screen.
const char* kSkyVertex = R"(#version 330 core
out vec2 vNdc;
void main() {
    vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Unprojects each pixel to a direction and looks up the sky there. Looking along -Z gives atan(0,
// 1) = 0, so u = 0.5, and the horizon has acos(0) / PI = 0.5. Level 0 is asked for explicitly
// because u jumps from 1 to 0 at the seam, where an automatic choice would take a far too small
// mip level.
const char* kSkyFragment = R"(#version 330 core
in vec2 vNdc;
uniform mat4 uInverseRotationProj;
uniform vec4 uTop;
uniform vec4 uBottom;
uniform vec4 uTint;
uniform int uHasTexture;
uniform sampler2D uTexture;
out vec4 fragColor;
const float PI = 3.14159265358979;
void main() {
    vec4 p = uInverseRotationProj * vec4(vNdc, 1.0, 1.0);
    vec3 dir = normalize(p.xyz / p.w);
    vec4 c;
    if (uHasTexture == 1) {
        // Equirectangular: u turns with the heading, the first row is the zenith.
        vec2 uv = vec2(atan(dir.x, -dir.z) / (2.0 * PI) + 0.5, acos(clamp(dir.y, -1.0, 1.0)) / PI);
        c = textureLod(uTexture, uv, 0.0);
    } else {
        c = mix(uBottom, uTop, clamp(dir.y * 0.5 + 0.5, 0.0, 1.0));
    }
    fragColor = vec4((c * uTint).rgb, 1.0);
}
)";

// Shared by the flat programs and the copy program. The attribute locations must match the vertex
// array set up in the constructor.
const char* kFlatVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uMvp;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uMvp * vec4(aPos, 1.0);
}
)";

// Three forms: an RGBA texture times the vertex colour; a single-channel coverage (glyphs) as
// the colour's alpha; the vertex colour alone (a plain quad, a line), which needs no texture.
const char* kFlatFragment = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
#if defined(PLAIN)
    fragColor = vColor;
#elif defined(COVERAGE)
    fragColor = vec4(vColor.rgb, vColor.a * texture(uTexture, vUv).r);
#else
    fragColor = vColor * texture(uTexture, vUv);
#endif
}
)";

// The camera image laid over the viewport as it is: no colour to multiply, no blending.
const char* kCopyFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
    fragColor = texture(uTexture, vUv);
}
)";

// The range is tested before the shift, since shifting a 32-bit value by 32 or more is undefined.
// Mask 8 holds layer 3, as (8 >> 3) & 1 is 1; layers -1 and 32 are in no mask.
bool inMask(std::uint32_t mask, int layer) { return layer >= 0 && layer < 32 && (mask >> layer) & 1u; }

}  // namespace

// Sets up everything that does not depend on a frame. A font that does not open leaves only a note
// and its texts are skipped, while a failed core program clears ok_ and makes draw return early.
Renderer::Renderer(GraphicsContext& context, const std::string& fontPath) : context_(context), gl_(context.gl()) {
    context_.makeCurrent();
    buildPrograms();
    std::string fontError;
    font_ = FontAtlas::open(fontPath.empty() ? sansFontFile(false) : fontPath, &fontError);
    if (!font_) note(fontError + " (texts are not drawn)");

    // The core profile draws nothing without a bound vertex array, so the sky, which has no
    // attributes, gets an empty one.
    gl_.GenVertexArrays(1, &emptyVao_);
    gl_.GenVertexArrays(1, &flatVao_);
    gl_.GenBuffers(1, &flatVbo_);
    // The vertex array remembers each attribute pointer together with the buffer bound at that
    // moment. Refilling flatVbo_ later therefore needs no new pointers, as long as the FlatVertex
    // layout is the one described here.
    gl_.BindVertexArray(flatVao_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, flatVbo_);
    gl_.EnableVertexAttribArray(0);
    gl_.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(FlatVertex),
                            reinterpret_cast<void*>(offsetof(FlatVertex, position)));
    gl_.EnableVertexAttribArray(1);
    gl_.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(FlatVertex), reinterpret_cast<void*>(offsetof(FlatVertex, uv)));
    gl_.EnableVertexAttribArray(2);
    gl_.VertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(FlatVertex),
                            reinterpret_cast<void*>(offsetof(FlatVertex, color)));
    gl_.BindVertexArray(0);

    // Stands in wherever a draw has no usable texture, so that multiplying by it changes nothing.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    gl_.GenTextures(1, &whiteTexture_);
    gl_.BindTexture(GL_TEXTURE_2D, whiteTexture_);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // The default minifying filter expects mipmaps; with only one level the texture would be
    // incomplete and sample as black.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    backgroundCopy_ = std::make_unique<BackgroundCopy>(gl_);

    // Only reserves storage, one byte of coverage a texel. The glyphs arrive in drawCanvas once
    // the font's revision differs from fontRevision_.
    gl_.GenTextures(1, &fontTexture_);
    gl_.BindTexture(GL_TEXTURE_2D, fontTexture_);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, FontAtlas::kAtlasSize, FontAtlas::kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                   nullptr);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// GL names belong to their context, which has to be current before anything is deleted.
Renderer::~Renderer() {
    context_.makeCurrent();
    for (auto& [key, m] : meshes_) {
        gl_.DeleteVertexArrays(1, &m.vao);
        gl_.DeleteBuffers(1, &m.vbo);
        gl_.DeleteBuffers(1, &m.ebo);
    }
    for (auto& [key, t] : textures_) gl_.DeleteTextures(1, &t.name);
    gl_.DeleteTextures(1, &whiteTexture_);
    backgroundCopy_.reset();
    canvasLayers_.reset();
    gl_.DeleteTextures(1, &fontTexture_);
    gl_.DeleteBuffers(1, &flatVbo_);
    gl_.DeleteVertexArrays(1, &flatVao_);
    gl_.DeleteVertexArrays(1, &emptyVao_);
    for (auto& [key, lit] : litPrograms_)
        if (lit.id) gl_.DeleteProgram(lit.id);
    for (GLuint p : {skyProgram_, copyProgram_, flatPrograms_[0].id, flatPrograms_[1].id, flatPrograms_[2].id})
        if (p) gl_.DeleteProgram(p);
}

// The background copier uploads on its own, so its counts are added to those of uploadTexture.
std::uint64_t Renderer::textureAllocations() const { return textureAllocations_ + backgroundCopy_->allocations(); }
std::uint64_t Renderer::textureUpdates() const { return textureUpdates_ + backgroundCopy_->updates(); }
std::uint64_t Renderer::canvasLayersDrawn() const { return canvasLayers_->layersDrawn(); }
std::uint64_t Renderer::canvasLayersReused() const { return canvasLayers_->layersReused(); }

void Renderer::note(const std::string& problem) {
    // Keep each distinct problem once; a bad mesh drawn every frame must not grow this forever.
    if (errors_.find(problem) != std::string::npos) return;
    if (!errors_.empty()) errors_ += "\n";
    errors_ += problem;
}

// Builds a program from two sources. On failure the log is noted under `name`, whatever was
// created is deleted, and the result is 0. Both stages are compiled before either is checked, so
// one run reports the errors of both.
GLuint Renderer::compile(const char* vertexSrc, const char* fragmentSrc, const char* name) {
    auto stage = [&](GLenum type, const char* src) -> GLuint {
        GLuint s = gl_.CreateShader(type);
        gl_.ShaderSource(s, 1, &src, nullptr);
        gl_.CompileShader(s);
        GLint okStatus = 0;
        gl_.GetShaderiv(s, GL_COMPILE_STATUS, &okStatus);
        if (!okStatus) {
            char log[1024] = {0};
            gl_.GetShaderInfoLog(s, sizeof log, nullptr, log);
            note(std::string(name) + " shader does not compile: " + log);
            gl_.DeleteShader(s);
            return 0;
        }
        return s;
    };
    GLuint vs = stage(GL_VERTEX_SHADER, vertexSrc);
    GLuint fs = stage(GL_FRAGMENT_SHADER, fragmentSrc);
    if (!vs || !fs) {
        if (vs) gl_.DeleteShader(vs);
        if (fs) gl_.DeleteShader(fs);
        return 0;
    }
    GLuint p = gl_.CreateProgram();
    gl_.AttachShader(p, vs);
    gl_.AttachShader(p, fs);
    gl_.LinkProgram(p);
    // A shader attached to a program is only marked for deletion here and goes away together with
    // the program.
    gl_.DeleteShader(vs);
    gl_.DeleteShader(fs);
    GLint linked = 0;
    gl_.GetProgramiv(p, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[1024] = {0};
        gl_.GetProgramInfoLog(p, sizeof log, nullptr, log);
        note(std::string(name) + " program does not link: " + log);
        gl_.DeleteProgram(p);
        return 0;
    }
    return p;
}

// Builds the fixed programs and one lit variant, and sets ok_ from the result. The canvas layer
// program is not part of ok_, since canvases can be drawn without it.
void Renderer::buildPrograms() {
    skyProgram_ = compile(kSkyVertex, kSkyFragment, "sky");
    bool flatOk = true;
    for (FlatMode mode : {FlatMode::Rgba, FlatMode::Alpha, FlatMode::Plain}) {
        // GLSL wants #version ahead of everything else, so the define goes between it and the
        // shared body. That is why kFlatFragment carries no version line of its own.
        const std::string fragment = std::string("#version 330 core\n") +
                                     (mode == FlatMode::Alpha ? "#define COVERAGE\n" : mode == FlatMode::Plain ? "#define PLAIN\n" : "") +
                                     kFlatFragment;
        FlatProgram& flat = flatPrograms_[static_cast<int>(mode)];
        flat.id = compile(kFlatVertex, fragment.c_str(), "flat");
        flatOk = flatOk && flat.id;
        if (!flat.id) continue;
        flat.mvp = gl_.GetUniformLocation(flat.id, "uMvp");
        gl_.UseProgram(flat.id);
        // A program keeps its uniforms, so the texture unit is set once here. The plain form has
        // no uTexture; its location is -1, which GL ignores.
        gl_.Uniform1i(gl_.GetUniformLocation(flat.id, "uTexture"), 0);
    }
    copyProgram_ = compile(kFlatVertex, kCopyFragment, "copy");
    if (copyProgram_) {
        // The background quad is given in clip space.
        gl_.UseProgram(copyProgram_);
        gl_.UniformMatrix4fv(gl_.GetUniformLocation(copyProgram_, "uMvp"), 1, GL_FALSE, glm::value_ptr(glm::mat4(1.0f)));
        gl_.Uniform1i(gl_.GetUniformLocation(copyProgram_, "uTexture"), 0);
    }
    // Without its program canvases are drawn straight every frame.
    canvasLayers_ = std::make_unique<CanvasLayers>(
        gl_, compile(CanvasLayers::vertexSource(), CanvasLayers::fragmentSource(), "canvas layer"));
    // The other lit variants are built when a draw first needs them; this one proves the source.
    ok_ = skyProgram_ && flatOk && copyProgram_ && litProgram(LitVariant{});
}

// Returns the program for a variant, building it on the first request, or null when it does not
// build. drawMeshes holds on to these pointers while further variants are added, so litPrograms_
// must be a container that leaves its elements in place, as std::map and std::unordered_map do.
const Renderer::LitProgram* Renderer::litProgram(const LitVariant& variant) {
    const std::uint32_t key = variant.key();
    if (auto it = litPrograms_.find(key); it != litPrograms_.end()) return it->second.id ? &it->second : nullptr;
    LitProgram& lit = litPrograms_[key];  // a variant that does not build stays 0 and is not tried again
    const std::string vertex = litVertexSource(variant), fragment = litFragmentSource(variant);
    lit.id = compile(vertex.c_str(), fragment.c_str(), "lit");
    if (!lit.id) return nullptr;
    const GLuint p = lit.id;
    // A uniform that the variant's source leaves out gets location -1. Setting it does nothing, so
    // drawMeshes can set most uniforms without asking which variant it has.
    lit.model = gl_.GetUniformLocation(p, "uModel");
    lit.viewProj = gl_.GetUniformLocation(p, "uViewProj");
    lit.normalMatrix = gl_.GetUniformLocation(p, "uNormalMatrix");
    lit.joints = gl_.GetUniformLocation(p, "uJoints");
    lit.morphWeights = gl_.GetUniformLocation(p, "uMorphWeights");
    lit.color = gl_.GetUniformLocation(p, "uColor");
    lit.emission = gl_.GetUniformLocation(p, "uEmission");
    lit.ambient = gl_.GetUniformLocation(p, "uAmbient");
    lit.lightPosition = gl_.GetUniformLocation(p, "uLightPosition");
    lit.lightDirection = gl_.GetUniformLocation(p, "uLightDirection");
    lit.lightColor = gl_.GetUniformLocation(p, "uLightColor");
    // Uniform1i acts on the program in use. This leaves p bound, which does not upset drawMeshes:
    // a newly built program differs from its `current`, so it binds p itself.
    gl_.UseProgram(p);
    gl_.Uniform1i(gl_.GetUniformLocation(p, "uTexture"), 0);
    return &lit;
}

// Returns the GPU copy of a mesh, uploading it when it is new or its revision has changed, and
// null when there is no mesh or validate objects. A rejected mesh keeps its entry, so it is not
// validated again on each draw while its revision stays the same.
const Renderer::GpuMesh* Renderer::mesh(const std::shared_ptr<const Mesh>& m) {
    if (!m) return nullptr;
    GpuMesh& g = meshes_[m.get()];
    // Stamped before the early returns, so that evictUnused also keeps rejected meshes that are
    // still being drawn.
    g.lastFrame = frame_;
    // A freed mesh's address may be reused by a new one: the weak owner tells them apart.
    if (g.vao != 0 && g.owner.lock() == m && g.revision == m->revision) return g.valid ? &g : nullptr;
    g.owner = m;
    g.revision = m->revision;
    if (std::string problem = m->validate(); !problem.empty()) {
        note(problem);
        g.valid = false;
        if (g.vao == 0) gl_.GenVertexArrays(1, &g.vao);
        return nullptr;
    }
    if (g.vao == 0) {
        gl_.GenVertexArrays(1, &g.vao);
        gl_.GenBuffers(1, &g.vbo);
        gl_.GenBuffers(1, &g.ebo);
    }
    // Eight floats a vertex: position at float 0, normal at 3, uv at 6. The stride is 32 bytes and
    // the pointers below start at bytes 0, 12 and 24. Change the order here and there together.
    std::vector<float> interleaved;
    interleaved.reserve(m->positions.size() * 8);
    for (std::size_t i = 0; i < m->positions.size(); ++i) {
        const glm::vec3& p = m->positions[i];
        // Indexed without a check, so the upload counts on validate having refused a mesh with too
        // few normals. Only uvs may be missing, and they become (0,0).
        const glm::vec3& n = m->normals[i];
        const glm::vec2 uv = m->uvs.empty() ? glm::vec2(0.0f) : m->uvs[i];
        interleaved.insert(interleaved.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y});
    }
    gl_.BindVertexArray(g.vao);
    gl_.BindBuffer(GL_ARRAY_BUFFER, g.vbo);
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * sizeof(float)), interleaved.data(),
                   GL_STATIC_DRAW);
    // The index buffer binding is stored in the vertex array, so it has to be bound while g.vao
    // is. DrawElements finds it there later.
    gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m->indices.size() * sizeof(std::uint32_t)),
                   m->indices.data(), GL_STATIC_DRAW);
    const GLsizei stride = 8 * sizeof(float);
    gl_.EnableVertexAttribArray(0);
    gl_.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    gl_.EnableVertexAttribArray(1);
    gl_.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    gl_.EnableVertexAttribArray(2);
    gl_.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
    // Joints and weights, and the morph offsets, in buffers of their own; an attribute that a mesh
    // lacks stays off and reads as zero offsets (the shader ignores joints when not skinned).
    g.skinned = !m->joints.empty();
    if (g.skinned) {
        if (g.skinVbo == 0) gl_.GenBuffers(1, &g.skinVbo);
        // Eight floats a vertex again: four joint indices, then four weights from byte 16. The
        // indices travel as floats because Mesh stores them so.
        std::vector<float> skin;
        skin.reserve(m->positions.size() * 8);
        for (std::size_t i = 0; i < m->positions.size(); ++i) {
            const glm::vec4& j = m->joints[i];
            const glm::vec4& w = m->weights[i];
            skin.insert(skin.end(), {j.x, j.y, j.z, j.w, w.x, w.y, w.z, w.w});
        }
        gl_.BindBuffer(GL_ARRAY_BUFFER, g.skinVbo);
        gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(skin.size() * sizeof(float)), skin.data(), GL_STATIC_DRAW);
        gl_.EnableVertexAttribArray(3);
        gl_.VertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), nullptr);
        gl_.EnableVertexAttribArray(4);
        gl_.VertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(4 * sizeof(float)));
    }
    // Targets past the limit are not uploaded. The limit also keeps the attributes within
    // locations 5 to 8.
    const std::size_t targets = std::min(m->morphPositions.size(), Mesh::kMaxMorphTargets);
    g.morphed = targets > 0;
    if (targets > 0) {
        if (g.morphVbo == 0) gl_.GenBuffers(1, &g.morphVbo);
        std::vector<float> morph;
        morph.reserve(m->positions.size() * 3 * targets);
        for (std::size_t i = 0; i < m->positions.size(); ++i)
            for (std::size_t t = 0; t < targets; ++t) {
                const glm::vec3& d = m->morphPositions[t][i];
                morph.insert(morph.end(), {d.x, d.y, d.z});
            }
        gl_.BindBuffer(GL_ARRAY_BUFFER, g.morphVbo);
        gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(morph.size() * sizeof(float)), morph.data(), GL_STATIC_DRAW);
        // Offsets lie vertex by vertex, with a vertex's targets side by side. Two targets make a
        // stride of 24 bytes, and the second target starts at byte 12.
        const GLsizei morphStride = static_cast<GLsizei>(3 * targets * sizeof(float));
        for (std::size_t t = 0; t < targets; ++t) {
            gl_.EnableVertexAttribArray(static_cast<GLuint>(5 + t));
            gl_.VertexAttribPointer(static_cast<GLuint>(5 + t), 3, GL_FLOAT, GL_FALSE, morphStride,
                                    reinterpret_cast<void*>(3 * t * sizeof(float)));
        }
    }
    // Unbound so that a later index buffer binding cannot land in this mesh's vertex array.
    gl_.BindVertexArray(0);
    g.indexCount = static_cast<GLsizei>(m->indices.size());
    g.valid = true;
    return &g;
}

// Fills g from t, either into its existing storage or into new storage. It leaves g.name bound to
// the active unit, so a caller that needs another texture has to bind it after this.
void Renderer::uploadTexture(GpuTexture& g, const Texture& t) {
    gl_.BindTexture(GL_TEXTURE_2D, g.name);
    // RGB rows are not padded: 5 pixels take 15 bytes, while GL's default alignment of 4 would
    // step 16 and skew the image.
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = t.format == Texture::Format::RGB8 ? GL_RGB : GL_RGBA;
    // Nearest filtering reads only level 0, so a texture that is not smooth gets no mipmaps even
    // when it asks for them.
    const bool mipmaps = t.smooth && t.mipmaps;
    // A texture that only changes its pixels (a video frame) keeps its storage.
    if (g.width == t.width && g.height == t.height && g.mipmaps == mipmaps && g.smooth == t.smooth) {
        ++textureUpdates_;
        // The pixel format may differ from last time without new storage: it is RGBA8 in either
        // case and GL converts while uploading.
        gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, format, GL_UNSIGNED_BYTE, t.pixels.data());
        // The smaller levels are made from level 0 and would otherwise still show the previous
        // pixels.
        if (mipmaps) gl_.GenerateMipmap(GL_TEXTURE_2D);
        return;
    }
    g.width = t.width;
    g.height = t.height;
    g.mipmaps = mipmaps;
    g.smooth = t.smooth;
    ++textureAllocations_;
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, format, GL_UNSIGNED_BYTE, t.pixels.data());
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                      !t.smooth ? GL_NEAREST : mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t.smooth ? GL_LINEAR : GL_NEAREST);
    // u repeats, which lets a panorama filter across the seam between its left and right edges; v
    // stops at the first and last rows.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (mipmaps) gl_.GenerateMipmap(GL_TEXTURE_2D);
}

// Returns the GL name of a texture, uploading it when it is new or its revision has changed. The
// result is 0 for no texture, an empty one or one of the wrong size, and callers then draw white
// or skip the draw. The weak owner guards against reused addresses as in mesh.
GLuint Renderer::texture(const std::shared_ptr<const Texture>& t) {
    if (!t) return 0;
    GpuTexture& g = textures_[t.get()];
    g.lastFrame = frame_;
    if (g.name != 0 && g.owner.lock() == t && g.revision == t->revision) return g.valid ? g.name : 0;
    g.owner = t;
    g.revision = t->revision;
    if (g.name == 0) gl_.GenTextures(1, &g.name);
    // GL reads as many bytes as the size implies, whatever the vector holds. A 2x2 RGB8 texture
    // must have exactly 2 * 2 * 3 = 12.
    g.valid = !t->empty() && t->pixels.size() == static_cast<std::size_t>(t->width) * t->height * t->channels();
    if (!g.valid) {
        note("texture of " + std::to_string(t->width) + "x" + std::to_string(t->height) +
             " has a wrong pixel count; drawn without it");
        return 0;
    }
    uploadTexture(g, *t);
    return g.name;
}

// Frees entries whose owner is gone or that went unused for more than two frames: one last used in
// frame 10 survives frame 12, as 12 < 12 is false, and goes in frame 13. It runs after all drawing
// of a frame, when no pointer handed out by mesh is still in use.
void Renderer::evictUnused() {
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        if (it->second.owner.expired() || it->second.lastFrame + 2 < frame_) {
            gl_.DeleteVertexArrays(1, &it->second.vao);
            if (it->second.vbo) gl_.DeleteBuffers(1, &it->second.vbo);
            if (it->second.ebo) gl_.DeleteBuffers(1, &it->second.ebo);
            if (it->second.skinVbo) gl_.DeleteBuffers(1, &it->second.skinVbo);
            if (it->second.morphVbo) gl_.DeleteBuffers(1, &it->second.morphVbo);
            // erase returns the next entry; the iterator passed in is no longer valid.
            it = meshes_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.owner.expired() || it->second.lastFrame + 2 < frame_) {
            gl_.DeleteTextures(1, &it->second.name);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

// Draws one whole frame. Nothing is drawn when a core program failed to build or the context
// cannot be made current.
void Renderer::draw(const FrameDescription& frame) {
    context_.beginFrame();
    if (!ok_ || !context_.makeCurrent()) return;
    // Advanced before any lookup, so that everything touched from here on carries this frame's
    // stamp.
    ++frame_;
    if (font_) font_->beginFrame();
    const int w = context_.width(), h = context_.height();
    gl_.BindFramebuffer(GL_FRAMEBUFFER, context_.framebuffer());
    // Clear obeys the scissor and the depth mask, so both are reset to let it reach the whole
    // target.
    gl_.Disable(GL_SCISSOR_TEST);
    gl_.Viewport(0, 0, w, h);
    gl_.DepthMask(GL_TRUE);
    gl_.ClearColor(frame.screenClearColor.r, frame.screenClearColor.g, frame.screenClearColor.b,
                   frame.screenClearColor.a);
    gl_.ClearDepth(1.0);
    // A camera image copied over the whole screen first leaves no colour to clear, and the copy
    // then waits for no clear queued before it.
    bool backgroundCopied = false;
    if (!frame.cameras.empty() && showsBackground(frame.cameras.front().view)) {
        const CameraView& cam = frame.cameras.front().view;
        // showsBackground has made sure that there is an image, which copyBackground dereferences.
        // The shortcut needs a viewport covering the whole screen, because pixels outside it would
        // miss their clear.
        const glm::ivec4 vp = viewportPixels(cam, w, h);
        backgroundCopied = vp == glm::ivec4(0, 0, w, h) && copyBackground(cam, vp);
    }
    // Clearing colour now would wipe out the image just copied.
    gl_.Clear(backgroundCopied ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // True while the whole depth buffer holds its clear value; drawCamera reads and updates it to
    // skip clears that change nothing.
    depthCleared_ = true;

    for (std::size_t i = 0; i < frame.cameras.size(); ++i) {
        // A camera that clears nothing sees the depth the cameras before it left.
        const bool depthReadLater = std::any_of(frame.cameras.begin() + static_cast<std::ptrdiff_t>(i) + 1, frame.cameras.end(),
                                                [](const CameraPass& later) { return later.view.clearMode == CameraView::ClearMode::Nothing; });
        // Only the first camera's background can have been copied already.
        drawCamera(frame.cameras[i], depthReadLater, i == 0 && backgroundCopied);
    }
    // The last camera's scissor is still set and would cut off the canvases.
    gl_.Disable(GL_SCISSOR_TEST);
    drawCanvases(frame.canvases);
    gl_.Viewport(0, 0, w, h);
    // Comes after the canvases because their sprites are stamped while drawing too.
    evictUnused();
}

// Draws one camera into its viewport. Opaque meshes go first and fill the depth buffer, then
// lines, then translucent meshes, which blend over what is already there.
void Renderer::drawCamera(const CameraPass& pass, bool depthReadLater, bool backgroundDrawn) {
    const CameraView& cam = pass.view;
    const int w = context_.width(), h = context_.height();
    const glm::ivec4 vp = viewportPixels(cam, w, h);
    if (vp.z <= 0 || vp.w <= 0) return;
    gl_.Viewport(vp.x, vp.y, vp.z, vp.w);
    // Clear ignores the viewport. Without the scissor a small camera's clear would wipe the whole
    // screen.
    gl_.Scissor(vp.x, vp.y, vp.z, vp.w);
    gl_.Enable(GL_SCISSOR_TEST);
    gl_.DepthMask(GL_TRUE);
    const glm::mat4 projection = projectionMatrix(cam, w, h);

    const glm::mat4 viewProj = projection * cam.view;
    // Pointers into pass.meshes, valid while the pass is. A colour alpha below 1 is enough to
    // count as translucent, whatever the material's flag says.
    std::vector<const MeshDraw*> opaque, translucent;
    for (const MeshDraw& d : pass.meshes) {
        if (!inMask(cam.cullingMask, d.layer) || !d.mesh) continue;
        (d.material.transparent || d.material.color.a < 1.0f ? translucent : opaque).push_back(&d);
    }
    const bool drawsLines = std::any_of(pass.lines.begin(), pass.lines.end(), [&](const LineDraw& line) {
        return inMask(cam.cullingMask, line.layer) && line.points.size() >= 2;
    });
    // Clearing depth that is still clear, or that nothing reads before the next clear, is a
    // full pass over the depth buffer for nothing.
    const bool drawsDepth = !opaque.empty() || !translucent.empty() || drawsLines;
    // An empty camera still clears when a later one, which clears nothing itself, will read the
    // depth.
    const bool clearDepth = !depthCleared_ && (drawsDepth || depthReadLater);

    // Runs only in the two modes that clear no colour, so the switch below cannot erase the image.
    if (showsBackground(cam) && !backgroundDrawn) drawBackground(cam, vp);
    switch (cam.clearMode) {
        case CameraView::ClearMode::Skybox:
            if (clearDepth) gl_.Clear(GL_DEPTH_BUFFER_BIT);
            // With the depth test off GL writes no depth either, so the sky leaves the cleared
            // depth as it is.
            drawSky(cam, projection);
            break;
        case CameraView::ClearMode::SolidColor:
            gl_.ClearColor(cam.clearColor.r, cam.clearColor.g, cam.clearColor.b, cam.clearColor.a);
            gl_.Clear(GL_COLOR_BUFFER_BIT | (clearDepth ? GL_DEPTH_BUFFER_BIT : 0));
            break;
        case CameraView::ClearMode::DepthOnly:
            if (clearDepth) gl_.Clear(GL_DEPTH_BUFFER_BIT);
            break;
        case CameraView::ClearMode::Nothing:
            break;
    }
    // The clear reached only the scissored area. With two cameras side by side, clearing the left
    // half leaves the flag false, so the right one clears its own half. In mode Nothing no clear
    // took place and the flag stays as it was.
    if (clearDepth && cam.clearMode != CameraView::ClearMode::Nothing) depthCleared_ = vp == glm::ivec4(0, 0, w, h);
    // Has to follow the line above, as the draws below spoil whatever was just cleared.
    if (drawsDepth) depthCleared_ = false;
    // Back to front by the distance of each object's origin along the view axis.
    std::stable_sort(translucent.begin(), translucent.end(), [&](const MeshDraw* a, const MeshDraw* b) {
        // The view looks down -Z, so farther means smaller: an origin at z = -10 comes before one
        // at -2. Equal depths keep the order of the pass.
        return (cam.view * a->model[3]).z < (cam.view * b->model[3]).z;
    });

    gl_.Enable(GL_DEPTH_TEST);
    // Equal depth passes, so of two surfaces in the same place the later draw shows.
    gl_.DepthFunc(GL_LEQUAL);
    gl_.Disable(GL_BLEND);
    gl_.DepthMask(GL_TRUE);
    drawMeshes(pass, opaque, viewProj);

    gl_.Enable(GL_BLEND);
    // Alpha has its own factors so that an opaque target stays opaque: 0.5 over 1 gives 0.5 + 1 *
    // 0.5 = 1, where weighting the source by its own alpha would give 0.75.
    gl_.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    drawLines(pass, viewProj);
    // Translucent surfaces are hidden by what lies in front, but write no depth, so they cannot
    // hide one another.
    gl_.DepthMask(GL_FALSE);
    drawMeshes(pass, translucent, viewProj);
    // A mask left off would also block the depth clear of the next camera.
    gl_.DepthMask(GL_TRUE);
    gl_.Disable(GL_BLEND);
}

// Skybox and SolidColor paint over the whole viewport, so an image would be covered at once.
bool Renderer::showsBackground(const CameraView& camera) {
    return camera.background &&
           (camera.clearMode == CameraView::ClearMode::DepthOnly || camera.clearMode == CameraView::ClearMode::Nothing);
}

bool Renderer::copyBackground(const CameraView& camera, const glm::ivec4& vp) {
    glm::ivec4 texels;
    return BackgroundCopy::oneToOne(*camera.background, camera.backgroundUv, {vp.z, vp.w}, &texels) &&
           backgroundCopy_->copy(camera.background, texels, vp, context_.framebuffer());
}

// Puts the camera image into the viewport: by direct copy when that works, otherwise scaled on a
// quad. An image that cannot be uploaded leaves the viewport as it was.
void Renderer::drawBackground(const CameraView& camera, const glm::ivec4& vp) {
    if (copyBackground(camera, vp)) return;
    const GLuint tex = texture(camera.background);
    if (!tex) return;
    // Borrows the shared vertex list, which is empty between batches and is emptied again at the
    // end.
    flat_.clear();
    const glm::vec4 white(1.0f);
    // Full-viewport quad in clip space; rows are top first, so v = 0 is the top.
    const glm::vec4 uv = camera.backgroundUv;
    flat_.push_back({{-1, -1, 0}, {uv.x, uv.w}, white});
    flat_.push_back({{1, -1, 0}, {uv.z, uv.w}, white});
    flat_.push_back({{1, 1, 0}, {uv.z, uv.y}, white});
    flat_.push_back({{-1, -1, 0}, {uv.x, uv.w}, white});
    flat_.push_back({{1, 1, 0}, {uv.z, uv.y}, white});
    flat_.push_back({{-1, 1, 0}, {uv.x, uv.y}, white});
    gl_.Disable(GL_DEPTH_TEST);
    gl_.Disable(GL_BLEND);
    gl_.Disable(GL_CULL_FACE);
    gl_.UseProgram(copyProgram_);
    gl_.ActiveTexture(GL_TEXTURE0);
    gl_.BindTexture(GL_TEXTURE_2D, tex);
    gl_.BindVertexArray(flatVao_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, flatVbo_);
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(flat_.size() * sizeof(FlatVertex)), flat_.data(), GL_STREAM_DRAW);
    gl_.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(flat_.size()));
    gl_.BindVertexArray(0);
    flat_.clear();
}

// Fills the viewport with the sky. Only the rotation of the view goes into the matrix; its
// translation is dropped, so the sky does not shift when the camera moves.
void Renderer::drawSky(const CameraView& camera, const glm::mat4& projection) {
    gl_.Disable(GL_DEPTH_TEST);
    gl_.Disable(GL_BLEND);
    gl_.Disable(GL_CULL_FACE);
    gl_.UseProgram(skyProgram_);
    // A view direction looks up the sky turned back by the sky's own rotation.
    const glm::mat4 inv = glm::inverse(projection * glm::mat4(glm::mat3(camera.view)) * glm::mat4(camera.sky.rotation));
    gl_.UniformMatrix4fv(gl_.GetUniformLocation(skyProgram_, "uInverseRotationProj"), 1, GL_FALSE, glm::value_ptr(inv));
    gl_.Uniform4fv(gl_.GetUniformLocation(skyProgram_, "uTop"), 1, glm::value_ptr(camera.sky.topColor));
    gl_.Uniform4fv(gl_.GetUniformLocation(skyProgram_, "uBottom"), 1, glm::value_ptr(camera.sky.bottomColor));
    gl_.Uniform4fv(gl_.GetUniformLocation(skyProgram_, "uTint"), 1, glm::value_ptr(camera.sky.tint));
    // Looked up before the bind below, because an upload binds a texture of its own.
    const GLuint tex = texture(camera.sky.texture);
    gl_.Uniform1i(gl_.GetUniformLocation(skyProgram_, "uHasTexture"), tex ? 1 : 0);
    gl_.ActiveTexture(GL_TEXTURE0);
    gl_.BindTexture(GL_TEXTURE_2D, tex ? tex : whiteTexture_);
    gl_.Uniform1i(gl_.GetUniformLocation(skyProgram_, "uTexture"), 0);
    gl_.BindVertexArray(emptyVao_);
    gl_.DrawArrays(GL_TRIANGLES, 0, 3);
    gl_.BindVertexArray(0);
}

// Draws a list of meshes with the lights of the pass, for cameras and for models on a canvas
// alike. Depth and blending are the caller's to set; culling is set for each draw and left off.
// The colour texture is bound after the lookups, since both mesh and texture may upload.
void Renderer::drawMeshes(const CameraPass& pass, const std::vector<const MeshDraw*>& draws, const glm::mat4& viewProj) {
    if (draws.empty()) return;
    glm::vec4 positions[kMaxLights], directions[kMaxLights];
    glm::vec3 colors[kMaxLights];
    int count = 0;
    // Bit i is set when light i is a point light: point, directional, point gives 1 + 4 = 5. It
    // becomes part of the variant, as does the number of lights.
    std::uint8_t pointLights = 0;
    for (const Light& l : pass.lights) {
        // Lights beyond the limit are ignored, so their order in the pass decides which count.
        if (count == kMaxLights) break;
        const bool point = l.type == Light::Type::Point;
        if (point) pointLights |= static_cast<std::uint8_t>(1u << count);
        // The fourth component tells the kinds apart, 1 for a point light and 0 for a directional
        // one; in the direction below it carries the range.
        positions[count] = glm::vec4(l.position, point ? 1.0f : 0.0f);
        // A zero vector has no direction to normalise, so -Z is used.
        const glm::vec3 dir = glm::length(l.direction) > 0 ? l.direction : glm::vec3(0, 0, -1);
        directions[count] = glm::vec4(dir, l.range);
        colors[count] = l.color * l.intensity;
        ++count;
    }
    gl_.FrontFace(GL_CCW);
    gl_.CullFace(GL_BACK);
    gl_.ActiveTexture(GL_TEXTURE0);
    // A program keeps its uniforms: the pass's own are set once per program it uses.
    std::vector<const LitProgram*> prepared;
    // Starts out null in each call, as other code binds programs in between. The list above starts
    // empty for the same reason: the matrix and the lights may have changed since the last call.
    const LitProgram* current = nullptr;
    for (const MeshDraw* d : draws) {
        const GpuMesh* g = mesh(d->mesh);
        if (!g) continue;
        const Material& mat = d->material;
        const GLuint tex = texture(mat.mainTexture);
        LitVariant variant;
        // A skinned mesh drawn without matrices is shown rigid, in its stored pose. The check also
        // keeps jointMatrices[0] below valid.
        variant.skinned = g->skinned && !d->jointMatrices.empty();
        variant.morphed = g->morphed;
        variant.textured = tex != 0;
        variant.unlit = mat.unlit;
        // Unlit draws keep the default light fields, so they share programs however many lights
        // the pass has.
        if (!mat.unlit) {
            variant.lightCount = count;
            variant.pointLights = pointLights;
        }
        const LitProgram* lit = litProgram(variant);
        if (!lit) continue;
        if (lit != current) {
            gl_.UseProgram(lit->id);
            current = lit;
            // Switching back to a program used earlier in this call skips the pass uniforms, which
            // it still holds.
            if (std::find(prepared.begin(), prepared.end(), lit) == prepared.end()) {
                prepared.push_back(lit);
                gl_.UniformMatrix4fv(lit->viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
                gl_.Uniform3fv(lit->ambient, 1, glm::value_ptr(pass.ambient));
                if (count > 0) {
                    gl_.Uniform4fv(lit->lightPosition, count, glm::value_ptr(positions[0]));
                    gl_.Uniform4fv(lit->lightDirection, count, glm::value_ptr(directions[0]));
                    gl_.Uniform3fv(lit->lightColor, count, glm::value_ptr(colors[0]));
                }
            }
        }
        if (mat.doubleSided)
            gl_.Disable(GL_CULL_FACE);
        else
            gl_.Enable(GL_CULL_FACE);
        // The inverse transpose keeps normals perpendicular under uneven scaling. With x doubled,
        // normal (1,1,0) becomes (0.5,1,0) and tangent (1,-1,0) becomes (2,-1,0), whose dot
        // product is still 0. The model matrix must be invertible.
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(d->model)));
        gl_.UniformMatrix4fv(lit->model, 1, GL_FALSE, glm::value_ptr(d->model));
        if (variant.skinned)
            gl_.UniformMatrix4fv(lit->joints, static_cast<GLsizei>(std::min(d->jointMatrices.size(), MeshDraw::kMaxJoints)), GL_FALSE,
                                 glm::value_ptr(d->jointMatrices[0]));
        if (variant.morphed) {
            // Targets without a weight count as 0, and weights past the fourth are dropped,
            // matching the four offsets a vertex can carry.
            glm::vec4 morphWeights(0.0f);
            for (std::size_t t = 0; t < std::min<std::size_t>(d->morphWeights.size(), 4); ++t) morphWeights[static_cast<int>(t)] = d->morphWeights[t];
            gl_.Uniform4fv(lit->morphWeights, 1, glm::value_ptr(morphWeights));
        }
        gl_.UniformMatrix3fv(lit->normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
        gl_.Uniform4fv(lit->color, 1, glm::value_ptr(mat.color));
        const glm::vec3 emission = mat.emission ? glm::vec3(mat.emissionColor) : glm::vec3(0.0f);
        gl_.Uniform3fv(lit->emission, 1, glm::value_ptr(emission));
        gl_.BindTexture(GL_TEXTURE_2D, tex ? tex : whiteTexture_);
        gl_.BindVertexArray(g->vao);
        // The null pointer is byte offset 0 in the index buffer that the vertex array remembers.
        gl_.DrawElements(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_INT, nullptr);
    }
    gl_.BindVertexArray(0);
    // Flat quads and lines may face either way and would vanish with culling on.
    gl_.Disable(GL_CULL_FACE);
}

// Turns each polyline into a ribbon that faces the camera, in world space, and draws all of them
// in one batch. Vertices carry their colour, so lines of different colours need no separate draws.
void Renderer::drawLines(const CameraPass& pass, const glm::mat4& viewProj) {
    const glm::vec3 eye = pass.view.position();
    flat_.clear();
    for (const LineDraw& line : pass.lines) {
        if (!inMask(pass.view.cullingMask, line.layer) || line.points.size() < 2) continue;
        float total = 0;
        for (std::size_t i = 1; i < line.points.size(); ++i) total += glm::length(line.points[i] - line.points[i - 1]);
        // Written as a negation so that NaN is rejected as well as zero, which would break run /
        // total below.
        if (!(total > 0)) continue;
        // Each point gets a pair of vertices offset sideways, perpendicular to the line and to the view.
        std::vector<std::pair<glm::vec3, glm::vec3>> edge;
        float run = 0;
        for (std::size_t i = 0; i < line.points.size(); ++i) {
            const glm::vec3 p = line.points[i];
            if (i > 0) run += glm::length(p - line.points[i - 1]);
            // At the ends the point stands in for its missing neighbour. In between, the tangent
            // spans both neighbours: at the corner of (0,0), (1,0), (1,1) it is (1,1), halfway
            // between the two segments.
            const glm::vec3 prev = line.points[i > 0 ? i - 1 : i];
            const glm::vec3 next = line.points[i + 1 < line.points.size() ? i + 1 : i];
            glm::vec3 tangent = next - prev;
            // Where a line doubles back its neighbours coincide, and normalising a zero vector
            // would give NaN.
            if (glm::length(tangent) < 1e-12f) tangent = glm::vec3(1, 0, 0);
            glm::vec3 side = glm::cross(glm::normalize(tangent), eye - p);
            // Seen straight along the line there is no sideways direction, so a fixed one is used.
            if (glm::length(side) < 1e-12f) side = glm::vec3(0, 1, 0);
            // Width follows the distance covered, not the point count: halfway along, 0.1 to 0.3
            // gives 0.2 however the points are spread.
            const float width = glm::mix(line.startWidth, line.endWidth, run / total);
            side = glm::normalize(side) * (width * 0.5f);
            edge.emplace_back(p - side, p + side);
        }
        // Neighbouring segments share a pair of vertices, so the ribbon has no gaps at bends. Each
        // segment takes two triangles.
        for (std::size_t i = 1; i < edge.size(); ++i) {
            const auto& a = edge[i - 1];
            const auto& b = edge[i];
            for (const glm::vec3& v : {a.first, b.first, b.second, a.first, b.second, a.second})
                flat_.push_back({v, {0, 0}, line.color});
        }
    }
    if (!flat_.empty()) flushFlat(viewProj, whiteTexture_, FlatMode::Rgba);
}

// Reports the pixel bounds of each triangle in flat_ to the layer being drawn. Uses
// canvasViewport_, which drawCanvas must have set to the viewport that the batch is drawn with.
void Renderer::coverBatch(const glm::mat4& mvp) {
    const glm::vec2 origin(canvasViewport_.x, canvasViewport_.y), size(canvasViewport_.z, canvasViewport_.w);
    // Passed in place of bounds for a triangle whose position on the screen is unknown.
    const glm::vec2 anywhere(std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i + 2 < flat_.size(); i += 3) {
        glm::vec2 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
        bool placed = true;
        for (std::size_t k = i; k < i + 3; ++k) {
            const glm::vec4 clip = mvp * glm::vec4(flat_[k].position, 1.0f);
            // Behind the eye a point has no place on the screen: the triangle may be anywhere.
            placed = placed && clip.w > 1e-6f;
            // Clip to pixels: with a viewport 800 wide starting at 0, clip x / w = 0 lands on 400.
            // With w near or below 0 the numbers mean nothing, and `placed` keeps them from being
            // used.
            const glm::vec2 pixel = origin + (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * size;
            lo = glm::min(lo, pixel);
            hi = glm::max(hi, pixel);
        }
        if (placed)
            canvasLayers_->cover(lo, hi);
        else
            canvasLayers_->cover(anywhere, anywhere);
    }
}

// Draws everything in flat_ with one texture, mode and matrix, then empties it. All its vertices
// must therefore be in the space that mvp expects. An empty list costs nothing.
void Renderer::flushFlat(const glm::mat4& mvp, GLuint tex, FlatMode mode) {
    if (flat_.empty()) return;
    // Must come before the list is cleared, and matters only while the target is a canvas layer.
    if (canvasLayers_->drawing()) coverBatch(mvp);
    // White times the colour is the colour: a plain batch is drawn without looking up a texture.
    const FlatMode shading = mode == FlatMode::Rgba && tex == whiteTexture_ ? FlatMode::Plain : mode;
    const FlatProgram& flat = flatPrograms_[static_cast<int>(shading)];
    gl_.UseProgram(flat.id);
    gl_.UniformMatrix4fv(flat.mvp, 1, GL_FALSE, glm::value_ptr(mvp));
    gl_.ActiveTexture(GL_TEXTURE0);
    gl_.BindTexture(GL_TEXTURE_2D, tex);
    gl_.BindVertexArray(flatVao_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, flatVbo_);
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(flat_.size() * sizeof(FlatVertex)), flat_.data(),
                   GL_STREAM_DRAW);
    gl_.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(flat_.size()));
    gl_.BindVertexArray(0);
    flat_.clear();
}

// Goes through the stretches of canvases that CanvasLayers has planned, in order. A stretch
// without a layer is drawn straight to the screen, one whose layer is ready is only composited,
// and one whose layer is not ready is drawn into it first. If that cannot start, the stretch is
// drawn straight as well.
void Renderer::drawCanvases(const std::vector<CanvasPass>& canvases) {
    auto straight = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) drawCanvas(canvases[i]);
    };
    for (const CanvasLayers::Stretch& s : canvasLayers_->plan(canvases, context_.width(), context_.height())) {
        if (s.layer < 0) {
            straight(s.first, s.end);
        } else if (s.ready) {
            // A composited stretch looks up none of its sprites. Unless their stamps are renewed,
            // evictUnused would drop them within a few frames and they would have to be uploaded
            // again when the layer is redrawn.
            for (std::size_t i = s.first; i < s.end; ++i) keepTextures(canvases[i]);
            canvasLayers_->composite(s, context_.framebuffer());
        } else if (canvasLayers_->beginDrawing(s)) {
            straight(s.first, s.end);
            canvasLayers_->endDrawing(context_.framebuffer());
            canvasLayers_->composite(s, context_.framebuffer());
        } else {
            // The failed attempt may have left another framebuffer bound, so the screen's is bound
            // again first.
            gl_.BindFramebuffer(GL_FRAMEBUFFER, context_.framebuffer());
            straight(s.first, s.end);
        }
    }
}

// Renews the stamp of sprites already uploaded. It neither uploads nor adds an entry, so a sprite
// not in the cache waits until it is drawn.
void Renderer::keepTextures(const CanvasPass& canvas) {
    for (const UiDraw& item : canvas.items) {
        const auto* image = std::get_if<UiImageDraw>(&item);
        if (!image || !image->sprite) continue;
        if (auto it = textures_.find(image->sprite.get()); it != textures_.end()) it->second.lastFrame = frame_;
    }
}

// Draws the items in list order, each over the ones before it, as the depth test is off.
// Consecutive quads with the same texture and mode are gathered in flat_; a change of either, a
// new font atlas or a model forces a flush, so that the order is kept.
void Renderer::drawCanvas(const CanvasPass& canvas) {
    const int w = context_.width(), h = context_.height();
    glm::mat4 mvp;
    float pixelScale = canvas.scaleFactor;
    if (canvas.space == CanvasPass::Space::Screen) {
        gl_.Viewport(0, 0, w, h);
        canvasViewport_ = {0, 0, w, h};
        // Canvas units become pixels and then clip space: with a scale factor of 2, unit 100 lies
        // at pixel 200.
        mvp = glm::ortho(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), -1.0f, 1.0f) *
              canvasToWorldMatrix(canvas);
    } else {
        const glm::ivec4 vp = viewportPixels(canvas.camera, w, h);
        if (vp.z <= 0 || vp.w <= 0) return;
        gl_.Viewport(vp.x, vp.y, vp.z, vp.w);
        canvasViewport_ = vp;
        mvp = projectionMatrix(canvas.camera, w, h) * canvas.camera.view * canvas.canvasToWorld;
        // Raster text at about the size one canvas unit has on screen at the canvas origin.
        const glm::vec3 o = localToWorld(canvas, glm::mat4(1.0f), {0, 0});
        const glm::vec3 x = localToWorld(canvas, glm::mat4(1.0f), {1, 0});
        const glm::vec3 so = worldToScreen(canvas.camera, o, w, h), sx = worldToScreen(canvas.camera, x, w, h);
        // Keeps glyph sizes within bounds: text so close that a unit spans 12 pixels is rastered
        // at 8, and very distant text at 0.25.
        pixelScale = std::clamp(glm::length(glm::vec2(sx - so)), 0.25f, 8.0f);
    }
    gl_.Disable(GL_DEPTH_TEST);
    gl_.Disable(GL_CULL_FACE);
    gl_.Enable(GL_BLEND);
    gl_.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    GLuint batchTex = 0;
    FlatMode batchMode = FlatMode::Rgba;
    // Must be called before the quads of an item are added. What is waiting is drawn with the
    // texture and mode it was gathered under.
    auto begin = [&](GLuint tex, FlatMode mode) {
        if (!flat_.empty() && (tex != batchTex || mode != batchMode)) flushFlat(mvp, batchTex, batchMode);
        batchTex = tex;
        batchMode = mode;
    };
    // Applies the item's transform on the CPU, so that items with different transforms can share a
    // batch.
    auto quad = [&](const glm::mat4& t, glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1, glm::vec4 c) {
        auto v = [&](glm::vec2 p, glm::vec2 uv) { flat_.push_back({glm::vec3(t * glm::vec4(p, 0.0f, 1.0f)), uv, c}); };
        v(p0, uv0);
        v({p1.x, p0.y}, {uv1.x, uv0.y});
        v(p1, uv1);
        v(p0, uv0);
        v(p1, uv1);
        v({p0.x, p1.y}, {uv0.x, uv1.y});
    };

    for (const UiDraw& item : canvas.items) {
        if (const auto* img = std::get_if<UiImageDraw>(&item)) {
            const float fill = std::clamp(img->fillAmount, 0.0f, 1.0f);
            const float alpha = img->color.a * std::clamp(img->alpha, 0.0f, 1.0f);
            if (fill <= 0.0f || alpha <= 0.0f) continue;
            // An image without a usable sprite becomes a plain rectangle in its colour.
            GLuint tex = texture(img->sprite);
            if (!tex) tex = whiteTexture_;
            begin(tex, FlatMode::Rgba);
            const glm::vec4 color(glm::vec3(img->color), alpha);
            // Slicing needs a border in the sprite and room for it on the canvas. Testing for the
            // white texture first also guarantees that img->sprite can be dereferenced below.
            const bool sliced = tex != whiteTexture_ && glm::any(glm::greaterThan(img->borderSize, glm::vec4(0.0f))) &&
                                glm::any(glm::greaterThan(img->border, glm::vec4(0.0f)));
            if (sliced) {
                // A sliced image fills by narrowing its rectangle, so its ends stay whole.
                UiRect r = img->rect;
                r.max.x = glm::mix(r.min.x, r.max.x, fill);
                for (const SliceQuad& q : nineSlice(r, img->uvRect, img->border, img->borderSize, *img->sprite))
                    quad(img->transform, q.p0, q.p1, {q.uv0.x, 1.0f - q.uv0.y}, {q.uv1.x, 1.0f - q.uv1.y}, color);
                continue;
            }
            const glm::vec2 p0 = img->rect.min;
            const glm::vec2 p1(glm::mix(img->rect.min.x, img->rect.max.x, fill), img->rect.max.y);
            // The uv is cut at the same fraction as the rectangle: a fill of 0.25 shows the left
            // quarter of the image rather than squeezing all of it.
            const float u1 = glm::mix(img->uvRect.x, img->uvRect.z, fill);
            // Sprite v runs up, texture rows top first.
            quad(img->transform, p0, p1, {img->uvRect.x, 1.0f - img->uvRect.y}, {u1, 1.0f - img->uvRect.w}, color);
        } else if (const auto* text = std::get_if<UiTextDraw>(&item)) {
            const float alpha = text->color.a * std::clamp(text->alpha, 0.0f, 1.0f);
            if (!font_ || alpha <= 0.0f) continue;
            // Laying out text can add glyphs to the atlas, so the revision is compared only
            // afterwards, before the new quads are added.
            const std::vector<GlyphQuad> glyphs = font_->layout(*text, pixelScale);
            if (glyphs.empty()) continue;
            if (font_->revision() != fontRevision_) {
                // The atlas grew; draw what is batched with the old atlas before replacing it.
                if (!flat_.empty()) flushFlat(mvp, batchTex, batchMode);
                gl_.BindTexture(GL_TEXTURE_2D, fontTexture_);
                // The atlas has one byte a texel, so its rows are read without padding.
                gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
                gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, FontAtlas::kAtlasSize, FontAtlas::kAtlasSize, GL_RED,
                                  GL_UNSIGNED_BYTE, font_->bitmap().data());
                fontRevision_ = font_->revision();
            }
            begin(fontTexture_, FlatMode::Alpha);
            const glm::vec4 c(glm::vec3(text->color), alpha);
            // uvMin and uvMax swap their v here, because the quad's first corner is the bottom one
            // while the atlas rows run from the top.
            for (const GlyphQuad& g : glyphs)
                quad(text->transform, g.min, g.max, {g.uvMin.x, g.uvMax.y}, {g.uvMax.x, g.uvMin.y}, c);
        } else if (const auto* model = std::get_if<UiMeshDraw>(&item)) {
            // Models appear only on screen canvases, as drawUiMesh projects straight to pixels.
            if (canvas.space != CanvasPass::Space::Screen || model->alpha <= 0.0f) continue;
            // What is batched lies under the model; what follows is drawn over it.
            if (!flat_.empty()) flushFlat(mvp, batchTex, batchMode);
            drawUiMesh(*model, canvas);
            // drawMeshes and drawUiMesh change this state, and the quads that follow need it back.
            gl_.Viewport(0, 0, w, h);
            gl_.Disable(GL_DEPTH_TEST);
            gl_.Disable(GL_CULL_FACE);
            gl_.Enable(GL_BLEND);
            gl_.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
    }
    // The last batch has no successor to flush it.
    flushFlat(mvp, batchTex, batchMode);
    gl_.Disable(GL_BLEND);
}

// Draws a mesh as an item of a screen canvas, scaled to fit its rectangle, by handing drawMeshes a
// pass made up for the purpose with one light.
void Renderer::drawUiMesh(const UiMeshDraw& item, const CanvasPass& canvas) {
    if (!item.mesh || item.mesh->positions.empty()) return;
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const glm::vec3& p : item.mesh->positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Fitted by the sphere around it, so that the model stays inside its rectangle however it is turned.
    const glm::vec3 middle = (lo + hi) * 0.5f;
    // Measured from the middle of the bounding box. A unit cube has radius 0.866, so `largest` is
    // 1.732, and in a 100x200 rectangle the scale is 100 / 1.732 = 57.7.
    float radius = 0.0f;
    for (const glm::vec3& p : item.mesh->positions) radius = std::max(radius, glm::length(p - middle));
    const float largest = 2.0f * radius;
    const glm::vec2 room = item.rect.size();
    // A mesh whose points all coincide has no size to divide by; the negation also stops NaN.
    if (!(largest > 0.0f) || room.x <= 0.0f || room.y <= 0.0f) return;
    // The matrix below reads from right to left: middle to the origin, scale, the item's own turn,
    // half turn, centre of the rectangle, item transform.
    const glm::vec2 centre = (item.rect.min + item.rect.max) * 0.5f;
    // The interface is seen looking down -Z, the AR view looking up +Z: a half turn shows the
    // model's side that faces the AR camera, the right way round.
    const glm::mat4 fitted = item.transform * glm::translate(glm::mat4(1.0f), glm::vec3(centre, 0.0f)) *
                             glm::rotate(glm::mat4(1.0f), glm::pi<float>(), glm::vec3(0, 1, 0)) * item.local *
                             glm::scale(glm::mat4(1.0f), glm::vec3(std::min(room.x, room.y) / largest)) *
                             glm::translate(glm::mat4(1.0f), -middle);
    const int w = context_.width(), h = context_.height();
    // The fitted sphere reaches half the shorter side from z = 0, so this range leaves ample room
    // for what the item's own matrices add before the model would be clipped.
    const float depth = 4.0f * std::max(room.x, room.y) + 1.0f;
    const glm::mat4 viewProj = glm::ortho(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), -depth, depth) *
                               canvasToWorldMatrix(canvas);
    // Lit from the front, above and to the left, as the interface is seen.
    CameraPass lighting;
    lighting.ambient = glm::vec3(0.35f);
    Light key;
    key.direction = glm::normalize(glm::vec3(0.4f, -0.5f, -1.0f));
    key.intensity = 0.9f;
    lighting.lights.push_back(key);
    MeshDraw draw;
    draw.mesh = item.mesh;
    draw.material = item.material;
    // The item's alpha fades the model through the blending that drawCanvas left on.
    draw.material.color.a *= std::clamp(item.alpha, 0.0f, 1.0f);
    draw.model = fitted;
    gl_.Viewport(0, 0, w, h);
    // With the mask off the clear on the next line would do nothing.
    gl_.DepthMask(GL_TRUE);
    gl_.Clear(GL_DEPTH_BUFFER_BIT);  // the model stands in front of the interface, whatever the scene left
    depthCleared_ = false;
    gl_.Enable(GL_DEPTH_TEST);
    gl_.DepthFunc(GL_LESS);
    drawMeshes(lighting, {&draw}, viewProj);
    gl_.Disable(GL_DEPTH_TEST);
}

// Returns the current target as an RGB8 image with the top row first. If the context cannot be
// made current, the result holds no pixels.
Texture Renderer::readScreen() {
    Texture out;
    out.format = Texture::Format::RGB8;
    if (!context_.makeCurrent()) return out;
    const int w = context_.width(), h = context_.height();
    out.width = w;
    out.height = h;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * h * 3);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, context_.framebuffer());
    // The window's own framebuffer is read from its back buffer, a framebuffer object from its
    // first colour attachment.
    gl_.ReadBuffer(context_.framebuffer() == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0);
    // Rows are packed to match the size of `raw`; with the default alignment a 5 pixel row of 15
    // bytes would take 16 and the read would run past the end.
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_.ReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    // GL rows start at the bottom; a screen capture starts at the top.
    out.pixels.resize(raw.size());
    const std::size_t row = static_cast<std::size_t>(w) * 3;
    // Output row 0 takes source row h - 1: for h = 3 the sources are rows 2, 1, 0.
    for (int y = 0; y < h; ++y)
        std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * row), row,
                    out.pixels.begin() + static_cast<std::ptrdiff_t>(y * row));
    return out;
}

}  // namespace zk::render
