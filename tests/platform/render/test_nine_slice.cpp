// Nine-slice drawing of UI images: the geometry of the nine pieces, and what a sliced rounded
// sprite looks like on screen next to the same sprite stretched.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/render/nine_slice.h"
#include "render_fixture.h"

namespace zk::render::test {
namespace {

TEST(NineSlice, CornersKeepTheirSizeAndTheMiddleStretches) {
    const Texture sprite = Texture::filled(100, 50, {255, 255, 255, 255});
    // A 300 x 80 rectangle, borders of 20 texels shown at 10 units (two texels per unit).
    const auto quads = nineSlice({{0, 0}, {300, 80}}, {0, 0, 1, 1}, {20, 10, 20, 10}, {10, 5, 10, 5}, sprite);
    ASSERT_EQ(quads.size(), 9u);
    // Bottom-left corner: 10 x 5 units showing the first 20 x 10 texels.
    EXPECT_EQ(quads[0].p0, glm::vec2(0, 0));
    EXPECT_EQ(quads[0].p1, glm::vec2(10, 5));
    EXPECT_NEAR(quads[0].uv1.x, 0.2f, 1e-6);
    EXPECT_NEAR(quads[0].uv1.y, 0.2f, 1e-6);
    // The middle takes the rest of the rectangle and the rest of the sprite.
    EXPECT_EQ(quads[4].p0, glm::vec2(10, 5));
    EXPECT_EQ(quads[4].p1, glm::vec2(290, 75));
    EXPECT_NEAR(quads[4].uv0.x, 0.2f, 1e-6);
    EXPECT_NEAR(quads[4].uv1.x, 0.8f, 1e-6);
    // Top-right corner.
    EXPECT_EQ(quads[8].p0, glm::vec2(290, 75));
    EXPECT_EQ(quads[8].p1, glm::vec2(300, 80));
    EXPECT_NEAR(quads[8].uv1.x, 1.0f, 1e-6);
}

TEST(NineSlice, ARectangleSmallerThanItsBordersShrinksThemAlike) {
    const Texture sprite = Texture::filled(96, 96, {255, 255, 255, 255});
    struct Case {
        UiRect rect;
        std::size_t pieces;  // pieces left when the borders meet
        glm::vec2 firstCorner;
    };
    const Case cases[] = {
        {{{0, 0}, {24, 24}}, 4, {12, 12}},   // both ways: four corners only
        {{{0, 0}, {100, 24}}, 6, {20, 12}},  // only the height: no middle row
        {{{0, 0}, {24, 100}}, 6, {12, 20}},  // only the width: no middle column
    };
    for (const Case& c : cases) {
        const auto quads = nineSlice(c.rect, {0, 0, 1, 1}, {40, 40, 40, 40}, {20, 20, 20, 20}, sprite);
        ASSERT_EQ(quads.size(), c.pieces) << c.rect.max.x << "x" << c.rect.max.y;
        EXPECT_EQ(quads[0].p1, c.firstCorner);
        // The corner still shows the whole corner of the sprite.
        EXPECT_NEAR(quads[0].uv1.x, 40.0f / 96.0f, 1e-6);
        EXPECT_EQ(quads.back().p1, c.rect.max);
    }
    EXPECT_TRUE(nineSlice({{0, 0}, {0, 10}}, {0, 0, 1, 1}, {4, 4, 4, 4}, {4, 4, 4, 4}, sprite).empty());
    // Borders of 60 + 60 texels on a 96-texel sprite meet in the middle of the sprite, so no
    // piece shows the sprite backwards.
    const auto wide = nineSlice({{0, 0}, {200, 200}}, {0, 0, 1, 1}, {60, 60, 60, 60}, {20, 20, 20, 20}, sprite);
    for (const SliceQuad& q : wide) {
        EXPECT_LE(q.uv0.x, q.uv1.x);
        EXPECT_LE(q.uv0.y, q.uv1.y);
    }
    EXPECT_NEAR(wide.at(0).uv1.x, 0.5f, 1e-6);
}

// A white disc-cornered square: opaque inside the rounded outline, clear outside.
Texture roundedSquare(int size, int radius) {
    Texture t = Texture::filled(size, size, {0, 0, 0, 0});
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float cx = std::clamp(px, float(radius), float(size - radius)), cy = std::clamp(py, float(radius), float(size - radius));
            if ((px - cx) * (px - cx) + (py - cy) * (py - cy) <= float(radius * radius)) {
                auto* p = &t.pixels[(static_cast<std::size_t>(y) * size + x) * 4];
                p[0] = p[1] = p[2] = p[3] = 255;
            }
        }
    return t;
}

class NineSliceImage : public RenderTest {};

TEST_F(NineSliceImage, SlicedCornersStayRoundWhereAStretchedSpriteSmears) {
    open(400, 120);
    if (!renderer) return;
    auto sprite = std::make_shared<Texture>(roundedSquare(48, 16));
    FrameDescription frame;
    CanvasPass canvas;
    UiImageDraw stretched;
    stretched.rect = {{10, 10}, {190, 110}};
    stretched.sprite = sprite;
    UiImageDraw sliced = stretched;
    sliced.rect = {{210, 10}, {390, 110}};
    sliced.border = glm::vec4(20.0f);
    sliced.borderSize = glm::vec4(20.0f);
    canvas.items = {stretched, sliced};
    frame.cameras.push_back({});
    frame.cameras.back().view.clearColor = {0, 0, 0, 1};
    frame.canvases.push_back(canvas);
    const Texture image = drawAndRead(frame);
    // Rows are counted from the top: screen y 110 is row 10.
    auto at = [&](int x, int screenY) { return channelSum(image.pixel(x, image.height - 1 - screenY)); };
    // The sliced image's corner has a radius of 16 units: its very corner is clear, while the
    // middle of each edge and a point just inside the rounding are white.
    EXPECT_LT(at(211, 11), 60);
    EXPECT_LT(at(389, 109), 60);
    EXPECT_GT(at(300, 11), 700);
    EXPECT_GT(at(211, 60), 700);
    EXPECT_GT(at(221, 21), 700);
    // Stretched, the 16-texel radius becomes 60 x 33 units: a point 8 units in from the corner
    // along the diagonal is clear there but white in the sliced image.
    EXPECT_LT(at(18, 18), 60);
    EXPECT_GT(at(218, 18), 700);
}

}  // namespace
}  // namespace zk::render::test
