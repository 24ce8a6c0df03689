/*
 * Draws runs of unchanging canvases into offscreen layers and reuses those in later frames. Each
 * frame plan compares the canvases with the last ones it saw and splits them into stretches, drawn
 * straight or tied to a layer. A layer that is not ready is filled between beginDrawing and
 * endDrawing, while cover marks the tiles touched; endDrawing sorts these into copies and blended
 * triangles. composite puts the layer on the screen and records its range, by which the next plan
 * finds it ready.
 */
#include "platform/render/canvas_layers.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace zk::render {

namespace {

// The squares come in clip space; each pixel takes its own texel of the layer.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
out vec2 vUv;
void main() {
    vUv = aPos * 0.5 + 0.5;
    gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

const char* kFragment = R"(#version 330 core
uniform sampler2D uLayer;
in vec2 vUv;
out vec4 fragColor;
void main() {
    fragColor = texture(uLayer, vUv);
}
)";

bool hasItems(const std::vector<CanvasPass>& canvases, std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i)
        if (!canvases[i].items.empty()) return true;
    return false;
}

}  // namespace

// Takes over the program, which the destructor deletes. With program 0, plan finds no canvas still
// and everything is drawn straight. The sampler's unit is kept in the program, so setting it once
// is enough while composite binds the layer to unit 0.
CanvasLayers::CanvasLayers(const GlApi& gl, GLuint program) : gl_(gl), program_(program) {
    if (!program_) return;
    gl_.UseProgram(program_);
    gl_.Uniform1i(gl_.GetUniformLocation(program_, "uLayer"), 0);
}

CanvasLayers::~CanvasLayers() {
    for (Layer& layer : layers_) release(layer);
    if (program_) gl_.DeleteProgram(program_);
}

const char* CanvasLayers::vertexSource() { return kVertex; }
const char* CanvasLayers::fragmentSource() { return kFragment; }

bool CanvasLayers::layerable(const CanvasPass& pass) {
    // A model stands in front of the interface through a depth test of its own, which a layer
    // of colour alone cannot keep.
    return std::none_of(pass.items.begin(), pass.items.end(),
                        [](const UiDraw& item) { return std::holds_alternative<UiMeshDraw>(item); });
}

std::vector<std::uint64_t> CanvasLayers::spriteRevisions(const CanvasPass& pass) {
    std::vector<std::uint64_t> revisions;
    for (const UiDraw& item : pass.items)
        if (const auto* image = std::get_if<UiImageDraw>(&item); image && image->sprite)
            revisions.push_back(image->sprite->revision);
    return revisions;
}

std::vector<CanvasLayers::Stretch> CanvasLayers::plan(const std::vector<CanvasPass>& canvases, int width, int height) {
    // Layer textures and tile grids have the screen's size, so a new size drops them and makes
    // every canvas settle again. Tile counts round up: with tiles of 64 pixels, a width of 100
    // would give (100 + 63) / 64 = 2.
    if (width != width_ || height != height_) {
        for (Layer& layer : layers_) release(layer);
        width_ = width;
        height_ = height;
        tilesX_ = (std::max(width, 0) + kTile - 1) / kTile;
        tilesY_ = (std::max(height, 0) + kTile - 1) / kTile;
        last_.clear();
    }
    for (Layer& layer : layers_) layer.usedThisFrame = false;

    // Still: a canvas that a layer can hold, the same for kSettleFrames frames, pixels of its
    // sprites included.
    const std::size_t n = canvases.size();
    std::vector<bool> still(n, false);
    // Canvases are matched by position, so one inserted at the front also restarts the count of
    // those it shifts, unless they equal what stood in their new place.
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::uint64_t> revisions = spriteRevisions(canvases[i]);
        if (i < last_.size() && last_[i].spriteRevisions == revisions && last_[i].pass == canvases[i]) {
            last_[i].frames = std::min(last_[i].frames + 1, kSettleFrames);
            still[i] = program_ && layerable(canvases[i]) && last_[i].frames >= kSettleFrames;
            continue;
        }
        if (i < last_.size())
            last_[i] = Seen{canvases[i], std::move(revisions)};
        else
            last_.push_back(Seen{canvases[i], std::move(revisions)});
    }
    last_.resize(n);

    // Each run of still canvases with something to draw goes through a layer: the one that holds
    // it already when there is one, else a free one.
    std::vector<Stretch> runs;
    for (std::size_t i = 0; i < n;) {
        if (!still[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < n && still[end]) ++end;
        if (hasItems(canvases, i, end)) runs.push_back(Stretch{i, end, -1, false});
        i = end;
    }
    // The range alone identifies the content: a canvas that changed is not still this frame, so no
    // run includes it and a layer holding it cannot match. Held layers are claimed before free
    // ones are handed out, or a new run could take the layer that a later run already has.
    for (Stretch& run : runs)
        for (int l = 0; l < kMaxLayers; ++l)
            if (!layers_[l].usedThisFrame && layers_[l].first == run.first && layers_[l].end == run.end) {
                run.layer = l;
                run.ready = true;
                layers_[l].usedThisFrame = true;
                break;
            }
    for (Stretch& run : runs) {
        if (run.layer >= 0) continue;
        for (int l = 0; l < kMaxLayers; ++l)
            if (!layers_[l].usedThisFrame) {
                run.layer = l;
                layers_[l].usedThisFrame = true;
                break;
            }
    }
    // What a layer held and is not blended this frame is gone from the screen.
    for (Layer& layer : layers_)
        if (!layer.usedThisFrame) layer.first = layer.end = 0;

    std::vector<Stretch> stretches;
    auto straight = [&](std::size_t first, std::size_t end) {
        if (first == end) return;
        if (!stretches.empty() && stretches.back().layer < 0 && stretches.back().end == first)
            stretches.back().end = end;
        else
            stretches.push_back(Stretch{first, end, -1, false});
    };
    // The first canvas not yet placed. With five canvases and a layered run from 1 to 3, the
    // stretches are 0 to 1, 1 to 3 and 3 to 5, ends excluded. A run without a layer leaves this
    // alone, so its canvases fall into the next straight stretch and the order is kept.
    std::size_t next = 0;
    for (const Stretch& run : runs) {
        if (run.layer < 0) continue;  // no layer left: drawn straight with what is around it
        straight(next, run.first);
        stretches.push_back(run);
        next = run.end;
    }
    straight(next, n);
    return stretches;
}

// Creates the GL objects at the current screen size, with colour only and no depth. On failure
// release returns the layer to its empty state, so a later beginDrawing tries again.
bool CanvasLayers::make(Layer& layer) {
    gl_.GenTextures(1, &layer.texture);
    gl_.ActiveTexture(GL_TEXTURE0);
    gl_.BindTexture(GL_TEXTURE_2D, layer.texture);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl_.GenFramebuffers(1, &layer.framebuffer);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, layer.framebuffer);
    gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, layer.texture, 0);
    if (gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        release(layer);
        return false;
    }
    gl_.GenVertexArrays(1, &layer.vertexArray);
    gl_.GenBuffers(1, &layer.vertexBuffer);
    // The vertex array remembers the buffer set below, so endDrawing can refill that buffer
    // without describing the attribute again.
    gl_.BindVertexArray(layer.vertexArray);
    gl_.BindBuffer(GL_ARRAY_BUFFER, layer.vertexBuffer);
    gl_.EnableVertexAttribArray(0);
    gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(glm::vec2), nullptr);
    gl_.BindVertexArray(0);
    return true;
}

void CanvasLayers::release(Layer& layer) {
    if (layer.framebuffer) gl_.DeleteFramebuffers(1, &layer.framebuffer);
    if (layer.texture) gl_.DeleteTextures(1, &layer.texture);
    if (layer.vertexArray) gl_.DeleteVertexArrays(1, &layer.vertexArray);
    if (layer.vertexBuffer) gl_.DeleteBuffers(1, &layer.vertexBuffer);
    layer = Layer{};
}

bool CanvasLayers::beginDrawing(const Stretch& stretch) {
    if (stretch.layer < 0 || stretch.layer >= kMaxLayers || width_ <= 0 || height_ <= 0) return false;
    Layer& layer = layers_[stretch.layer];
    // The range stays cleared until composite records the new one, so a drawing that is never
    // finished is not taken for a ready layer.
    layer.first = layer.end = 0;
    if (!layer.texture && !make(layer)) return false;
    gl_.BindFramebuffer(GL_FRAMEBUFFER, layer.framebuffer);
    // Clearing obeys the scissor test, so one left on would keep old pixels outside its rectangle.
    gl_.Disable(GL_SCISSOR_TEST);
    gl_.Viewport(0, 0, width_, height_);
    gl_.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl_.Clear(GL_COLOR_BUFFER_BIT);
    // endDrawing looks only at tiles that cover has marked, so what is drawn into an unmarked tile
    // never reaches the screen.
    layer.tiles.assign(static_cast<std::size_t>(tilesX_) * tilesY_, kEmpty);
    layer.copies.clear();
    layer.vertexCount = 0;
    drawing_ = stretch.layer;
    ++drawn_;
    return true;
}

// Marks the tiles that a box of pixels touches, with y counted from the bottom like the rows
// endDrawing reads. Marking too much only costs time, since endDrawing checks the real alpha;
// marking too little loses pixels.
void CanvasLayers::cover(glm::vec2 min, glm::vec2 max) {
    if (drawing_ < 0) return;
    Layer& layer = layers_[drawing_];
    const glm::vec2 lo = glm::min(min, max), hi = glm::max(min, max);
    // A point that did not project (behind the camera, not a number) may be anywhere.
    const bool known = std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y);
    // One pixel of slack each way for the rasteriser's rounding at the edges.
    if (known && (hi.x + 1.0f < 0.0f || hi.y + 1.0f < 0.0f || lo.x - 1.0f > width_ || lo.y - 1.0f > height_))
        return;  // wholly off the screen
    // Clamping keeps a box that is partly off the screen inside the grid. With tiles of 64, a box
    // starting at pixel 128 would begin at tile floor(127 / 64) = 1, the slack taking in the
    // neighbour.
    auto tile = [](float pixel, int count) {
        return static_cast<int>(std::clamp(std::floor(pixel / kTile), 0.0f, static_cast<float>(count - 1)));
    };
    const int x0 = known ? tile(lo.x - 1.0f, tilesX_) : 0, x1 = known ? tile(hi.x + 1.0f, tilesX_) : tilesX_ - 1;
    const int y0 = known ? tile(lo.y - 1.0f, tilesY_) : 0, y1 = known ? tile(hi.y + 1.0f, tilesY_) : tilesY_ - 1;
    for (int y = y0; y <= y1; ++y)
        std::fill_n(layer.tiles.begin() + static_cast<std::ptrdiff_t>(y) * tilesX_ + x0, x1 - x0 + 1, kMarked);
}

void CanvasLayers::endDrawing(GLuint screenFramebuffer) {
    if (drawing_ < 0) return;
    Layer& layer = layers_[drawing_];
    drawing_ = -1;
    // The layer read back once, to sort the marked squares: wholly opaque ones are copied over
    // the screen (a plain copy of memory), partly covered ones blended, empty ones left out.
    alpha_.resize(static_cast<std::size_t>(width_) * height_ * 4);
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 4);
    // Reads whichever framebuffer is bound, so the layer's must stay bound from beginDrawing until
    // here.
    gl_.ReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, alpha_.data());
    for (int ty = 0; ty < tilesY_; ++ty)
        for (int tx = 0; tx < tilesX_; ++tx) {
            std::uint8_t& tile = layer.tiles[static_cast<std::size_t>(ty) * tilesX_ + tx];
            if (tile == kEmpty) continue;
            bool opaque = true, empty = true;
            for (int y = ty * kTile; y < std::min((ty + 1) * kTile, height_); ++y)
                for (int x = tx * kTile; x < std::min((tx + 1) * kTile, width_); ++x) {
                    const std::uint8_t a = alpha_[(static_cast<std::size_t>(y) * width_ + x) * 4 + 3];
                    opaque = opaque && a == 255;
                    empty = empty && a == 0;
                }
            // The grid rounds up, so a tile has at least one pixel and cannot be both opaque and
            // empty. A single pixel of alpha 254 among opaque ones makes it blended.
            tile = opaque ? kOpaque : empty ? kEmpty : kBlended;
        }

    // Runs of squares of one kind along a row; an opaque run continues the copy above it when
    // that spans the same squares, so a panel is one copy.
    layer.copies.clear();
    std::vector<glm::vec2> vertices;
    // Held as indices because the list of copies grows and may move its elements. Only copies
    // extended or started in the row just done stay open, so a gap of one row ends a copy.
    std::vector<std::size_t> openCopies;  // copies that reach the row below the current one
    // Undoes the vertex shader's mapping to texture coordinates: at a width of 800, pixel 400
    // gives 0 and pixel 800 gives 1.
    auto clip = [&](int x, int y) {
        return glm::vec2(2.0f * static_cast<float>(std::min(x, width_)) / static_cast<float>(width_) - 1.0f,
                         2.0f * static_cast<float>(std::min(y, height_)) / static_cast<float>(height_) - 1.0f);
    };
    for (int ty = 0; ty < tilesY_; ++ty) {
        std::vector<std::size_t> reaching;
        for (int tx = 0; tx < tilesX_;) {
            const std::uint8_t kind = layer.tiles[static_cast<std::size_t>(ty) * tilesX_ + tx];
            int end = tx;
            while (end < tilesX_ && layer.tiles[static_cast<std::size_t>(ty) * tilesX_ + end] == kind) ++end;
            const glm::ivec4 pixels(tx * kTile, ty * kTile, std::min(end * kTile, width_), std::min((ty + 1) * kTile, height_));
            if (kind == kOpaque) {
                auto above = std::find_if(openCopies.begin(), openCopies.end(), [&](std::size_t c) {
                    return layer.copies[c].x == pixels.x && layer.copies[c].z == pixels.z;
                });
                // Three rows with tiles 2 to 4 opaque end as one rectangle whose upper edge moved
                // twice; a run one tile wider would start a new one.
                if (above != openCopies.end()) {
                    layer.copies[*above].w = pixels.w;
                    reaching.push_back(*above);
                } else {
                    reaching.push_back(layer.copies.size());
                    layer.copies.push_back(pixels);
                }
            } else if (kind == kBlended) {
                const glm::vec2 a = clip(pixels.x, pixels.y), b = clip(pixels.z, pixels.w);
                vertices.insert(vertices.end(), {a, {b.x, a.y}, b, a, b, {a.x, b.y}});
            }
            tx = end;
        }
        openCopies = std::move(reaching);
    }
    layer.vertexCount = static_cast<GLsizei>(vertices.size());
    gl_.BindBuffer(GL_ARRAY_BUFFER, layer.vertexBuffer);
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(glm::vec2)), vertices.data(),
                   GL_STATIC_DRAW);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, screenFramebuffer);
}

void CanvasLayers::composite(const Stretch& stretch, GLuint screenFramebuffer) {
    if (stretch.layer < 0 || stretch.layer >= kMaxLayers) return;
    Layer& layer = layers_[stretch.layer];
    if (!layer.texture) return;
    layer.first = stretch.first;
    layer.end = stretch.end;
    if (stretch.ready) ++reused_;
    gl_.Disable(GL_SCISSOR_TEST);
    // Copies and triangles cover different tiles, so neither can overwrite the other.
    if (!layer.copies.empty()) {
        gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, layer.framebuffer);
        gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, screenFramebuffer);
        for (const glm::ivec4& r : layer.copies)
            gl_.BlitFramebuffer(r.x, r.y, r.z, r.w, r.x, r.y, r.z, r.w, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl_.BindFramebuffer(GL_FRAMEBUFFER, screenFramebuffer);
    }
    if (layer.vertexCount == 0) return;
    gl_.Viewport(0, 0, width_, height_);
    gl_.Disable(GL_DEPTH_TEST);
    gl_.Disable(GL_CULL_FACE);
    gl_.Enable(GL_BLEND);
    // The layer's colour counts as already multiplied by its alpha: a stored 0.25 with alpha 0.25
    // over 0.8 gives 0.25 + 0.8 * 0.75 = 0.85.
    gl_.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl_.UseProgram(program_);
    gl_.ActiveTexture(GL_TEXTURE0);
    gl_.BindTexture(GL_TEXTURE_2D, layer.texture);
    gl_.BindVertexArray(layer.vertexArray);
    gl_.DrawArrays(GL_TRIANGLES, 0, layer.vertexCount);
    gl_.BindVertexArray(0);
    gl_.Disable(GL_BLEND);
}

}  // namespace zk::render
