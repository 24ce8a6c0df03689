#pragma once
// Nine-slice geometry of a UI image: the corners of the sprite keep their size, the edges
// stretch along their side and the middle both ways.

#include <vector>

#include <glm/glm.hpp>

#include "platform/render/frame.h"

namespace zk::render {

struct SliceQuad {
    glm::vec2 p0, p1;    // bottom-left and top-right, canvas units
    glm::vec2 uv0, uv1;  // the same corners in sprite uv (v up)
};

// The quads that draw `texture` sliced over `rect`: border is the sprite's border in texels
// (left, bottom, right, top) inside uvRect (u0, v0, u1, v1), borderSize the size the borders
// take in canvas units. When the rectangle is smaller than two borders, both shrink alike.
// Empty pieces are left out.
std::vector<SliceQuad> nineSlice(const UiRect& rect, glm::vec4 uvRect, glm::vec4 border, glm::vec4 borderSize,
                                 const Texture& texture);

}  // namespace zk::render
