/*
 * Cuts a rectangle and its part of the sprite into a 3x3 grid and returns the pieces row by row
 * from the bottom. Four cuts per axis are worked out in canvas units and again in uv; using the
 * same indices for both keeps each piece on its own part of the sprite.
 */
#include "platform/render/nine_slice.h"

#include <algorithm>

namespace zk::render {

std::vector<SliceQuad> nineSlice(const UiRect& rect, glm::vec4 uvRect, glm::vec4 border, glm::vec4 borderSize,
                                 const Texture& texture) {
    std::vector<SliceQuad> out;
    const glm::vec2 size = rect.size();
    if (size.x <= 0.0f || size.y <= 0.0f || texture.empty()) return out;
    glm::vec4 b = glm::max(borderSize, glm::vec4(0.0f));
    // One factor for both sides makes them just meet: 30 + 10 in a width of 20 gives k = 0.5, so
    // 15 and 5 with no middle.
    if (b.x + b.z > size.x) {
        const float k = size.x / (b.x + b.z);
        b.x *= k;
        b.z *= k;
    }
    if (b.y + b.w > size.y) {
        const float k = size.y / (b.y + b.w);
        b.y *= k;
        b.w *= k;
    }
    const float w = static_cast<float>(texture.width), h = static_cast<float>(texture.height);
    // A border wider than its sprite is read as the whole sprite split at the same proportion.
    glm::vec4 t = glm::max(border, glm::vec4(0.0f));
    if (t.x + t.z > w) t *= glm::vec4(w / (t.x + t.z), 1.0f, w / (t.x + t.z), 1.0f);
    if (t.y + t.w > h) t *= glm::vec4(1.0f, h / (t.y + t.w), 1.0f, h / (t.y + t.w));
    const float xs[4] = {rect.min.x, rect.min.x + b.x, rect.max.x - b.z, rect.max.x};
    const float ys[4] = {rect.min.y, rect.min.y + b.y, rect.max.y - b.w, rect.max.y};
    const float us[4] = {uvRect.x, uvRect.x + t.x / w, uvRect.z - t.z / w, uvRect.z};
    const float vs[4] = {uvRect.y, uvRect.y + t.y / h, uvRect.w - t.w / h, uvRect.w};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // Drops pieces without area, such as the middle after shrinking.
            if (xs[i + 1] - xs[i] <= 1e-6f || ys[j + 1] - ys[j] <= 1e-6f) continue;
            out.push_back({{xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j]}, {us[i + 1], vs[j + 1]}});
        }
    return out;
}

}  // namespace zk::render
