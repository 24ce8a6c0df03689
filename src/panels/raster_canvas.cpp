/*
 * Draws into a packed buffer of three bytes per pixel, rows from the top down. The filled shapes
 * reduce to a bounding box and an inside test, which fillCovered samples on a grid in each pixel
 * to get a coverage for blend. Glyph masks reach blend directly with their own coverage. blend
 * clips to the canvas, so those callers may pass positions outside it, while drawScaled writes to
 * the buffer itself and does its own clipping. Drawing order matters, as later calls paint over
 * earlier ones.
 */
#include "panels/raster_canvas.h"

#include <algorithm>
#include <cmath>

namespace zk::panels {

namespace {
// Sixteen samples a pixel, so an edge can take 17 levels of coverage.
constexpr int kSamples = 4;  // per axis
}

// Sizes below 1 are raised to 1, so the buffer is never empty and the clamps in pixel() have a
// valid range. rgb_ is sized from width_ and height_, which must stay declared before it.
RasterCanvas::RasterCanvas(int width, int height, Rgb background)
    : width_(std::max(1, width)), height_(std::max(1, height)),
      rgb_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3) {
    for (std::size_t i = 0; i < rgb_.size(); i += 3) {
        rgb_[i] = background.r;
        rgb_[i + 1] = background.g;
        rgb_[i + 2] = background.b;
    }
}

// Coordinates outside the canvas read the nearest edge pixel.
Rgb RasterCanvas::pixel(int x, int y) const {
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 3;
    return {rgb_[at], rgb_[at + 1], rgb_[at + 2]};
}

void RasterCanvas::blend(int x, int y, Rgb color, int coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
    const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 3;
    const int c = std::min(coverage, 255);
    for (int k = 0; k < 3; ++k) {
        const int old = rgb_[at + k];
        // Adding 127 rounds the division to the nearest value: 200 blended with 0 at coverage 128
        // gives (200 * 127 + 127) / 255 = 100. Coverage 255 yields the colour exactly.
        rgb_[at + k] = static_cast<std::uint8_t>((old * (255 - c) + color[k] * c + 127) / 255);
    }
}

template <class Inside>
void RasterCanvas::fillCovered(float x0, float y0, float x1, float y1, Rgb color, Inside inside) {
    // Clipping the box first means that parts off the canvas cost no sampling. The box may take in
    // a row or column the shape does not touch; it gets no hits, and blend ignores zero coverage.
    const int px0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int py0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int px1 = std::min(width_ - 1, static_cast<int>(std::ceil(x1)));
    const int py1 = std::min(height_ - 1, static_cast<int>(std::ceil(y1)));
    for (int y = py0; y <= py1; ++y)
        for (int x = px0; x <= px1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of the 4x4 cells, at offsets 0.125, 0.375, 0.625
                    // and 0.875.
                    const glm::vec2 p{x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples};
                    if (inside(p)) ++hits;
                }
            // 8 hits of 16 give coverage 127, and all 16 give 255.
            blend(x, y, color, hits * 255 / (kSamples * kSamples));
        }
}

void RasterCanvas::fillRect(float x0, float y0, float x1, float y1, Rgb color) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    // The far edges are excluded so that rectangles sharing an edge never both claim a sample.
    // From x = 10 to 10.5, pixel 10 gets two of its four sample columns, which is half coverage.
    fillCovered(x0, y0, x1, y1, color, [&](glm::vec2 p) { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; });
}

// The side strips stop short of the top and bottom ones; overlapping corners would be blended
// twice and come out darker where coverage is partial.
void RasterCanvas::strokeRect(float x0, float y0, float x1, float y1, float t, Rgb color) {
    fillRect(x0, y0, x1, y0 + t, color);
    fillRect(x0, y1 - t, x1, y1, color);
    fillRect(x0, y0 + t, x0 + t, y1 - t, color);
    fillRect(x1 - t, y0 + t, x1, y1 - t, color);
}

// With an inner radius of 0 the ring's lower bound holds for each sample, which makes it a full
// disc.
void RasterCanvas::fillCircle(glm::vec2 c, float r, Rgb color) { fillRing(c, r, 0.0f, color); }

void RasterCanvas::fillRing(glm::vec2 c, float outer, float inner, Rgb color) {
    // Comparing squared distances avoids a square root per sample.
    const float o2 = outer * outer, i2 = inner * inner;
    fillCovered(c.x - outer, c.y - outer, c.x + outer, c.y + outer, color, [&](glm::vec2 p) {
        const glm::vec2 d = p - c;
        const float d2 = d.x * d.x + d.y * d.y;
        return d2 <= o2 && d2 >= i2;
    });
}

void RasterCanvas::fillConvex(const std::vector<glm::vec2>& corners, Rgb color) {
    if (corners.size() < 3) return;
    glm::vec2 lo = corners[0], hi = corners[0];
    for (auto& c : corners) {
        lo = glm::min(lo, c);
        hi = glm::max(hi, c);
    }
    // The sign of the polygon's area tells its winding; a point is inside when it lies on the
    // inner side of every edge.
    float area = 0.0f;
    // Sums twice the signed area, of which only the sign is used. The square (0,0), (1,0), (1,1),
    // (0,1) gives 2, and the same corners reversed give -2.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const auto& a = corners[i];
        const auto& b = corners[(i + 1) % corners.size()];
        area += a.x * b.y - b.x * a.y;
    }
    const float sign = area >= 0.0f ? 1.0f : -1.0f;
    fillCovered(lo.x, lo.y, hi.x, hi.y, color, [&](glm::vec2 p) {
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const auto& a = corners[i];
            const auto& b = corners[(i + 1) % corners.size()];
            // The cross product tells on which side of edge a-b the point lies; multiplying by
            // sign makes the inner side positive for both windings. Points exactly on an edge
            // count as inside.
            if (sign * ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) < 0.0f) return false;
        }
        return true;
    });
}

void RasterCanvas::blendMask(int x, int y, int w, int h, const std::uint8_t* mask, int pitch, Rgb color) {
    // pitch is the distance in bytes between mask rows and can exceed w.
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) blend(x + col, y + row, color, mask[row * pitch + col]);
}

void RasterCanvas::drawScaled(const RasterCanvas& src, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    // Source pixels per target pixel on each axis.
    const float sx = static_cast<float>(src.width_) / w, sy = static_cast<float>(src.height_) / h;
    for (int row = 0; row < h; ++row) {
        const int ty = y + row;
        if (ty < 0 || ty >= height_) continue;
        // Maps pixel centres onto pixel centres, so the image does not shift. Scaling 2 rows to 4
        // gives -0.25, 0.25, 0.75 and 1.25; the first is raised to 0.
        const float fy = std::max(0.0f, (row + 0.5f) * sy - 0.5f);
        // At the last row both indices are the same, which repeats the edge instead of reading
        // beyond it.
        const int y0 = std::min(static_cast<int>(fy), src.height_ - 1), y1 = std::min(y0 + 1, src.height_ - 1);
        const float wy = fy - y0;
        for (int col = 0; col < w; ++col) {
            const int tx = x + col;
            if (tx < 0 || tx >= width_) continue;
            const float fx = std::max(0.0f, (col + 0.5f) * sx - 0.5f);
            const int x0 = std::min(static_cast<int>(fx), src.width_ - 1), x1 = std::min(x0 + 1, src.width_ - 1);
            const float wx = fx - x0;
            const Rgb a = src.pixel(x0, y0), b = src.pixel(x1, y0), c = src.pixel(x0, y1), d = src.pixel(x1, y1);
            const std::size_t at = (static_cast<std::size_t>(ty) * width_ + tx) * 3;
            for (int k = 0; k < 3; ++k) {
                // The bytes are promoted to int before subtracting, so a falling gradient gives a
                // proper negative difference.
                const float top = a[k] + (b[k] - a[k]) * wx;
                const float bottom = c[k] + (d[k] - c[k]) * wx;
                rgb_[at + k] = static_cast<std::uint8_t>(std::lround(std::clamp(top + (bottom - top) * wy, 0.0f, 255.0f)));
            }
        }
    }
}

render::Texture RasterCanvas::toTexture() const {
    render::Texture t;
    t.width = width_;
    t.height = height_;
    t.format = render::Texture::Format::RGB8;
    t.pixels = rgb_;
    return t;
}

RasterCanvas RasterCanvas::fromTexture(const render::Texture& t) {
    RasterCanvas c(t.width, t.height, {255, 255, 255});
    for (int y = 0; y < c.height_; ++y)
        for (int x = 0; x < c.width_; ++x) {
            // Transparent parts print as paper.
            const auto p = t.pixel(x, y);
            const std::size_t at = (static_cast<std::size_t>(y) * c.width_ + x) * 3;
            // Composites over white with rounding: black at alpha 128 becomes (255 * 127 + 127) /
            // 255 = 127, and an opaque pixel keeps its value.
            for (int k = 0; k < 3; ++k) c.rgb_[at + k] = static_cast<std::uint8_t>((p[k] * p.a + 255 * (255 - p.a) + 127) / 255);
        }
    return c;
}

}  // namespace zk::panels
