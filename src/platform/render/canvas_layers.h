#pragma once
// Canvases that show the same thing frame after frame are drawn once into a layer of the
// screen's size and laid over the screen from it afterwards. An interface is mostly still
// (buttons, captions, panels), and laying its stored layer over the screen is a fraction of
// drawing its dozens of sprites and glyphs again. A canvas drawn for the first time, or changed
// since the last frame, is drawn straight onto the screen as before; once it has shown the same
// thing for a few frames in a row it goes into a layer. (Drawing a layer costs more than drawing
// the canvas straight, so a canvas that changes every other frame, as a progress bar may, is not
// put into one each time.) Where the layer covers a square of the screen wholly it is copied
// there, where it covers part of one it is blended, and elsewhere it is left out.
//
// The layer keeps colours premultiplied by their coverage (the canvas blending over transparent
// black gives exactly that), so blending it over the screen is the same sum as drawing the
// canvas's items there one by one, up to a rounding step of the 8-bit channels.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "platform/render/frame.h"
#include "platform/render/gl_api.h"

namespace zk::render {

class CanvasLayers {
public:
    // At most this many layers are kept; further still stretches are drawn straight.
    static constexpr int kMaxLayers = 2;
    // A canvas goes into a layer in the frame it has looked the same in this many frames running.
    static constexpr int kSettleFrames = 3;
    // The screen is sorted in squares of this size: where a layer holds nothing, where it
    // covers all, and where it has to be blended.
    static constexpr int kTile = 16;

    // Takes over `program`, built from vertexSource() and fragmentSource() (0: layers are never used).
    CanvasLayers(const GlApi& gl, GLuint program);
    ~CanvasLayers();
    CanvasLayers(const CanvasLayers&) = delete;
    CanvasLayers& operator=(const CanvasLayers&) = delete;

    static const char* vertexSource();
    static const char* fragmentSource();

    // Canvases first to end-1 of the frame, drawn straight (layer < 0) or through a layer;
    // ready: the layer holds them as they are, so only the blending is left.
    struct Stretch {
        std::size_t first = 0, end = 0;
        int layer = -1;
        bool ready = false;
    };
    // Compares the frame's canvases with the last frame's and splits them into stretches, in order.
    std::vector<Stretch> plan(const std::vector<CanvasPass>& canvases, int width, int height);

    // Binds the stretch's layer, cleared to transparent, for its canvases to be drawn into;
    // false when the layer cannot be made (the stretch is then drawn straight).
    bool beginDrawing(const Stretch& stretch);
    bool drawing() const { return drawing_ >= 0; }
    // While drawing: the screen pixels from min to max (any order, unclipped) hold something.
    void cover(glm::vec2 min, glm::vec2 max);
    // Ends the drawing; the screen framebuffer is bound again.
    void endDrawing(GLuint screenFramebuffer);
    // Lays the stretch's layer over the screen framebuffer where it holds something.
    void composite(const Stretch& stretch, GLuint screenFramebuffer);

    // Layers drawn and layers blended from an earlier drawing, for tests and benchmarks.
    std::uint64_t layersDrawn() const { return drawn_; }
    std::uint64_t layersReused() const { return reused_; }

private:
    // What a square of a layer holds: while drawing, kMarked where something was drawn.
    enum TileKind : std::uint8_t { kEmpty = 0, kMarked, kOpaque, kBlended };
    struct Seen {
        CanvasPass pass;
        std::vector<std::uint64_t> spriteRevisions;  // the pixels' versions, item by item
        int frames = 1;                              // frames running that showed it so
    };
    struct Layer {
        GLuint texture = 0, framebuffer = 0, vertexArray = 0, vertexBuffer = 0;
        std::size_t first = 0, end = 0;  // the canvases it holds (first == end: none)
        bool usedThisFrame = false;
        std::vector<std::uint8_t> tiles;    // per kTile square, a TileKind
        std::vector<glm::ivec4> copies;     // opaque rectangles (x0, y0, x1, y1 in pixels), copied
        GLsizei vertexCount = 0;            // of the squares to blend, two triangles per run of a row
    };

    static bool layerable(const CanvasPass& pass);
    static std::vector<std::uint64_t> spriteRevisions(const CanvasPass& pass);
    bool make(Layer& layer);
    void release(Layer& layer);
    int takeLayer(std::size_t first, std::size_t end, bool* ready);

    const GlApi& gl_;
    GLuint program_ = 0;
    GLint screenSize_ = -1;
    int width_ = 0, height_ = 0, tilesX_ = 0, tilesY_ = 0;
    std::vector<Seen> last_;
    Layer layers_[kMaxLayers];
    int drawing_ = -1;
    std::vector<std::uint8_t> alpha_;  // a layer read back (kept, to be reused by the next)
    std::uint64_t drawn_ = 0, reused_ = 0;
};

}  // namespace zk::render
