#pragma once
// An RGB drawing surface for printed artwork: filled shapes with anti-aliased edges
// (4x4 coverage samples per pixel), blending of 8-bit coverage masks, and resampling.
// Everything is integer or fixed-order float arithmetic, so the same calls give the same pixels.

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "platform/render/texture.h"

namespace zk::panels {

using Rgb = glm::u8vec3;
// The colour of the panels' lines and lettering.
inline constexpr Rgb kInk{0, 0, 0};

class RasterCanvas {
public:
    RasterCanvas(int width, int height, Rgb background);

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb pixel(int x, int y) const;

    void fillRect(float x0, float y0, float x1, float y1, Rgb color);
    // A rectangle outline of the given thickness drawn inside the rectangle.
    void strokeRect(float x0, float y0, float x1, float y1, float thickness, Rgb color);
    void fillCircle(glm::vec2 centre, float radius, Rgb color);
    void fillRing(glm::vec2 centre, float outerRadius, float innerRadius, Rgb color);
    // A convex polygon, corners in either winding order.
    void fillConvex(const std::vector<glm::vec2>& corners, Rgb color);
    // Blends color in where mask (w x h, 0..255 coverage) lies, its top-left corner at (x, y).
    void blendMask(int x, int y, int w, int h, const std::uint8_t* mask, int maskPitch, Rgb color);
    // Copies src scaled (bilinear) into the rectangle at (x, y) of size w x h.
    void drawScaled(const RasterCanvas& src, int x, int y, int w, int h);

    render::Texture toTexture() const;
    // Transparent parts of the texture become white, as on paper.
    static RasterCanvas fromTexture(const render::Texture& texture);

private:
    template <class Inside>
    void fillCovered(float x0, float y0, float x1, float y1, Rgb color, Inside inside);
    void blend(int x, int y, Rgb color, int coverage);  // coverage 0..255

    int width_;
    int height_;
    std::vector<std::uint8_t> rgb_;
};

}  // namespace zk::panels
