#pragma once
// The smaller levels of a texture's mipmap chain, made on the CPU with a 2x2 box filter.
// The renderer uploads them itself instead of asking GL to generate them: Mesa's software
// rasteriser compiles a blit shader for that on first use, which cost more than the filtering.

#include <cstdint>
#include <vector>

namespace zk::render {

struct MipLevel {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows as in the level above, no padding
};

// The level below `pixels` (width x height, `channels` bytes a texel): each side halved and
// rounded down, never below 1, as GL sizes its levels. A texel is the rounded mean of the 2x2
// block above it; where a side is odd or 1, the last row or column of the level above stands
// in for the one beyond it.
MipLevel halveLevel(const std::uint8_t* pixels, int width, int height, int channels);

// Every level below level 0 down to 1x1, in order.
std::vector<MipLevel> mipChain(const std::uint8_t* pixels, int width, int height, int channels);

}  // namespace zk::render
