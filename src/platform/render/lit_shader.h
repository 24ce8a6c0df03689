#pragma once
// The lit mesh shader, written out for what one draw uses: skinning, morph targets, a texture,
// lighting and the kind of each light. A draw then runs only the code its colour depends on;
// a software rasteriser such as llvmpipe runs both sides of every branch of a shader, for
// every pixel, so one shader with run-time switches pays for all of them everywhere.

#include <cstdint>
#include <string>

namespace zk::render {

struct LitVariant {
    static constexpr int kMaxLights = 4;

    bool skinned = false;   // blends joint matrices (uJoints) by the vertex's weights
    bool morphed = false;   // adds the weighted morph offsets (uMorphWeights)
    bool textured = false;  // multiplies by the main texture
    bool unlit = false;     // colour times texture as it is; lights are not looked at
    int lightCount = 0;     // 0..kMaxLights (0 when unlit)
    std::uint8_t pointLights = 0;  // bit i: light i is a point light, else directional

    // Distinct for each distinct shader.
    std::uint32_t key() const;
};

std::string litVertexSource(const LitVariant& variant);
std::string litFragmentSource(const LitVariant& variant);

}  // namespace zk::render
