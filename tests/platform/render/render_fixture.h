#pragma once
// Shared pieces of the renderer tests: an offscreen context per test and image checks.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/render.h"

namespace zk::render::test {

// Makes an offscreen context and a renderer; skips the test when no GL context can exist.
class RenderTest : public ::testing::Test {
protected:
    void open(int w, int h);
    Texture drawAndRead(const FrameDescription& frame);

    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<Renderer> renderer;
};

// Compares with tests/platform/render/golden/<name>.png: a pixel differs when a channel is
// off by more than `channelTolerance`; fails when more than `allowedFraction` differ.
// ZARVIK_UPDATE_GOLDEN=1 rewrites the stored image instead.
void expectMatchesGolden(const Texture& actual, const std::string& name, int channelTolerance = 24,
                         double allowedFraction = 0.01);

// Centre of mass of the pixels whose channel sum passes `threshold`, in screen coordinates
// (origin bottom-left, pixel centres at .5); count 0 when none.
struct Blob {
    glm::vec2 centre{0.0f};
    int count = 0;
    glm::ivec2 minPx{0}, maxPx{0};  // bounding box in image rows (top first)
};
Blob findBright(const Texture& image, int threshold);

inline int channelSum(glm::u8vec4 p) { return p.r + p.g + p.b; }

}  // namespace zk::render::test
