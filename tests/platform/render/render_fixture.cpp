/*
 * Gives a renderer test its context and renderer, draws a frame and reads it back as a Texture,
 * and judges such images either against a stored PNG or by where their bright pixels lie. open
 * comes first, since drawAndRead uses the context and renderer it makes. The two image checks need
 * neither and work on Textures alone.
 */
#include "render_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "test_support.h"

namespace zk::render::test {

void RenderTest::open(int w, int h) {
    std::string error;
    context = GraphicsContext::createOffscreen(w, h, &error);
    // GTEST_SKIP returns from open alone: the calling test body runs on with renderer still null.
    if (!context) GTEST_SKIP() << "no offscreen OpenGL context (EGL and OSMesa both failed): " << error;
    renderer = std::make_unique<Renderer>(*context);
    ASSERT_TRUE(renderer->ok()) << renderer->errors();
}

Texture RenderTest::drawAndRead(const FrameDescription& frame) {
    renderer->draw(frame);
    // Read before present, since a buffer swap may leave the drawn image undefined.
    Texture t = renderer->readScreen();
    context->present();
    return t;
}

void expectMatchesGolden(const Texture& actual, const std::string& name, int channelTolerance, double allowedFraction) {
    const auto golden = zk::test::sourceDir() / "tests/platform/render/golden" / (name + ".png");
    const char* update = std::getenv("ZARVIK_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::string error;
        ASSERT_TRUE(actual.savePng(golden, &error)) << error;
        std::cout << "rewrote " << golden << "\n";
        // An update run ends here, so it compares nothing.
        return;
    }
    std::string error;
    auto expected = Texture::loadPngFile(golden, &error);
    ASSERT_TRUE(expected) << error << " (run with ZARVIK_UPDATE_GOLDEN=1 to create it)";
    ASSERT_EQ(expected->width, actual.width);
    ASSERT_EQ(expected->height, actual.height);
    int differing = 0;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const glm::ivec4 a(actual.pixel(x, y)), e(expected->pixel(x, y));
            // Signed integers keep the subtraction from wrapping; alpha is not compared.
            const glm::ivec3 d = glm::abs(glm::ivec3(a) - glm::ivec3(e));
            if (std::max({d.r, d.g, d.b}) > channelTolerance) ++differing;
        }
    }
    // At 96x96 and 0.01 allowed, 92 differing pixels pass and 93 fail.
    const double fraction = static_cast<double>(differing) / (actual.width * actual.height);
    if (fraction > allowedFraction) {
        const auto out = std::filesystem::temp_directory_path() / ("zarvik-render-" + name + "-actual.png");
        actual.savePng(out, nullptr);
        ADD_FAILURE() << name << ": " << differing << " pixels (" << fraction * 100 << " %) differ from " << golden
                      << "; the rendered image is in " << out;
    }
}

Blob findBright(const Texture& image, int threshold) {
    Blob b;
    glm::dvec2 sum(0.0);
    // Inverted on purpose, so the first bright pixel sets both corners; with count 0 the box stays
    // inverted.
    b.minPx = {image.width, image.height};
    b.maxPx = {-1, -1};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (channelSum(image.pixel(x, y)) < threshold) continue;
            // Row 0 of a 120-row image has its centre at y 119.5.
            sum += glm::dvec2(x + 0.5, image.height - y - 0.5);
            ++b.count;
            b.minPx = glm::min(b.minPx, glm::ivec2(x, y));
            b.maxPx = glm::max(b.maxPx, glm::ivec2(x, y));
        }
    }
    if (b.count > 0) b.centre = glm::vec2(sum / static_cast<double>(b.count));
    return b;
}

}  // namespace zk::render::test
