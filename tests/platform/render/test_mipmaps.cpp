// The mipmap levels the renderer makes for a smooth texture: the box filter itself, and what
// a texture drawn at a fraction of its size looks like on screen.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/render/mipmaps.h"
#include "render_fixture.h"

namespace zk::render::test {
namespace {

struct HalvingCase {
    const char* what;
    int width, height, channels;
    std::vector<std::uint8_t> pixels;
    int outWidth, outHeight;
    std::vector<std::uint8_t> expected;
};

TEST(Mipmaps, EachTexelIsTheRoundedMeanOfTheBlockAboveIt) {
    const std::vector<HalvingCase> cases = {
        {"2x2 grey", 2, 2, 1, {0, 10, 20, 31}, 1, 1, {15}},  // 61 / 4 = 15.25
        {"4x2 two channels", 4, 2, 2, {0, 100, 2, 100, 200, 0, 200, 0, 4, 100, 6, 100, 200, 4, 200, 4}, 2, 1,
         {3, 100, 200, 2}},
        {"3x3: the last row and column stand in for the ones beyond", 3, 3, 1, {0, 0, 90, 0, 0, 90, 9, 9, 9}, 1, 1, {0}},
        {"1x4 column", 1, 4, 1, {10, 20, 30, 41}, 1, 2, {15, 36}},
        {"1x1 stays 1x1", 1, 1, 3, {7, 8, 9}, 1, 1, {7, 8, 9}},
    };
    for (const auto& c : cases) {
        const MipLevel level = halveLevel(c.pixels.data(), c.width, c.height, c.channels);
        EXPECT_EQ(level.width, c.outWidth) << c.what;
        EXPECT_EQ(level.height, c.outHeight) << c.what;
        EXPECT_EQ(level.pixels, c.expected) << c.what;
    }
}

TEST(Mipmaps, TheChainGoesDownToOneTexelWithGlLevelSizes) {
    const std::vector<std::uint8_t> pixels(10 * 3 * 4, 200);
    const auto chain = mipChain(pixels.data(), 10, 3, 4);
    std::vector<std::pair<int, int>> sizes;
    for (const auto& level : chain) {
        sizes.emplace_back(level.width, level.height);
        EXPECT_EQ(level.pixels, std::vector<std::uint8_t>(level.pixels.size(), 200));
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{5, 1}, {2, 1}, {1, 1}}));
    EXPECT_TRUE(mipChain(pixels.data(), 1, 1, 4).empty());
}

// Noise eight times finer than the screen: with its levels in place every pixel shows close to
// the texture's mean; sampled from level 0 alone it would stay noise, and a texture missing its
// levels would draw black.
TEST_F(RenderTest, ATextureDrawnAtAnEighthOfItsSizeShowsTheMeanOfItsTexels) {
    constexpr int kScreen = 48;
    open(kScreen, kScreen);
    auto noise = std::make_shared<Texture>(Texture::filled(8 * kScreen, 8 * kScreen, {0, 0, 0, 255}));
    ASSERT_TRUE(noise->mipmaps);
    std::mt19937 random(18);
    double mean = 0;
    for (std::size_t i = 0; i < noise->pixels.size(); i += 4) {
        const auto v = static_cast<std::uint8_t>(random() % 256);
        noise->pixels[i] = noise->pixels[i + 1] = noise->pixels[i + 2] = v;
        mean += v;
    }
    mean /= static_cast<double>(noise->pixels.size() / 4);

    FrameDescription f;
    CameraPass pass;
    pass.view = CameraView::lookAt({0, 0, 3}, {0, 0, 0});
    pass.view.clearMode = CameraView::ClearMode::DepthOnly;
    pass.view.background = noise;
    f.cameras.push_back(pass);
    const Texture img = drawAndRead(f);
    double sum = 0, squares = 0;
    for (int y = 0; y < kScreen; ++y)
        for (int x = 0; x < kScreen; ++x) {
            const double v = img.pixel(x, y).r;
            sum += v;
            squares += v * v;
        }
    const double n = kScreen * kScreen;
    const double shown = sum / n;
    const double spread = std::sqrt(std::max(0.0, squares / n - shown * shown));
    EXPECT_NEAR(shown, mean, 3.0);
    EXPECT_LT(spread, 12.0) << "the pixels vary as the texels do: no smaller levels were sampled";
}

}  // namespace
}  // namespace zk::render::test
