/*
 * Shrinks an image step by step on the CPU, averaging 2x2 blocks. The chain feeds each result back
 * in as the next source until one texel is left. No state is kept; the source must hold width *
 * height * channels bytes in tightly packed rows.
 */
#include "platform/render/mipmaps.h"

#include <algorithm>
#include <cstddef>

namespace zk::render {

MipLevel halveLevel(const std::uint8_t* pixels, int width, int height, int channels) {
    MipLevel level;
    level.width = std::max(1, width / 2);
    level.height = std::max(1, height / 2);
    level.pixels.resize(static_cast<std::size_t>(level.width) * level.height * channels);
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    std::uint8_t* out = level.pixels.data();
    for (int y = 0; y < level.height; ++y) {
        const std::uint8_t* row0 = pixels + static_cast<std::size_t>(std::min(2 * y, height - 1)) * stride;
        const std::uint8_t* row1 = pixels + static_cast<std::size_t>(std::min(2 * y + 1, height - 1)) * stride;
        for (int x = 0; x < level.width; ++x) {
            const std::size_t left = static_cast<std::size_t>(std::min(2 * x, width - 1)) * channels;
            const std::size_t right = static_cast<std::size_t>(std::min(2 * x + 1, width - 1)) * channels;
            for (int c = 0; c < channels; ++c) {
                // The + 2 below rounds to nearest: 10, 11, 11, 11 sum to 43 and give 45 / 4 = 11,
                // not 10.
                const unsigned sum = row0[left + c] + row0[right + c] + row1[left + c] + row1[right + c];
                *out++ = static_cast<std::uint8_t>((sum + 2) / 4);
            }
        }
    }
    return level;
}

std::vector<MipLevel> mipChain(const std::uint8_t* pixels, int width, int height, int channels) {
    std::vector<MipLevel> chain;
    // A 5x2 image yields 2x1, then 1x1; a 1x1 source yields an empty chain.
    while (width > 1 || height > 1) {
        chain.push_back(halveLevel(pixels, width, height, channels));
        // Read to its end before the next push_back can move the chain's elements.
        pixels = chain.back().pixels.data();
        width = chain.back().width;
        height = chain.back().height;
    }
    return chain;
}

}  // namespace zk::render
