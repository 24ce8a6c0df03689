// The lit shader, built per draw for what the draw uses (texture, lighting, the kind and
// order of the lights), against the lighting model worked out here: base colour times
// (ambient + each light's share) plus emission. A variant that took the wrong light kind,
// lost a uniform between draws or between frames, or skipped the texture shows here.

#include <glm/gtc/matrix_transform.hpp>

#include "render_fixture.h"

namespace zk::render::test {
namespace {

constexpr int kSize = 96;

Light directional(glm::vec3 direction, glm::vec3 color, float intensity) {
    Light l;
    l.type = Light::Type::Directional;
    l.direction = direction;
    l.color = color;
    l.intensity = intensity;
    return l;
}

Light point(glm::vec3 position, float range, glm::vec3 color, float intensity) {
    Light l;
    l.type = Light::Type::Point;
    l.position = position;
    l.range = range;
    l.color = color;
    l.intensity = intensity;
    return l;
}

// The share of each light at a surface point with normal n, as the shading model defines it.
glm::vec3 lightAt(const std::vector<Light>& lights, glm::vec3 ambient, glm::vec3 p, glm::vec3 n) {
    glm::vec3 sum = ambient;
    for (const Light& l : lights) {
        if (l.type == Light::Type::Directional) {
            sum += l.color * l.intensity * std::max(glm::dot(n, -glm::normalize(l.direction)), 0.0f);
        } else {
            const glm::vec3 d = l.position - p;
            const float k = std::clamp(1.0f - glm::length(d) / l.range, 0.0f, 1.0f);
            sum += l.color * l.intensity * std::max(glm::dot(n, glm::normalize(d)), 0.0f) * k * k;
        }
    }
    return sum;
}

glm::ivec3 expected(glm::vec3 rgb) { return glm::ivec3(glm::round(glm::clamp(rgb, 0.0f, 1.0f) * 255.0f)); }

void expectNear(glm::u8vec4 actual, glm::ivec3 want, const std::string& what) {
    const glm::ivec3 got(actual);
    EXPECT_LE(std::abs(got.r - want.r), 2) << what << ": red " << got.r << " for " << want.r;
    EXPECT_LE(std::abs(got.g - want.g), 2) << what << ": green " << got.g << " for " << want.g;
    EXPECT_LE(std::abs(got.b - want.b), 2) << what << ": blue " << got.b << " for " << want.b;
}

struct ShadingCase {
    const char* name;
    std::vector<Light> lights;
    bool textured = false;
    bool unlit = false;
    bool emission = false;
    bool fromBehind = false;  // a double-sided quad seen from its back: the normal turns round
};

void PrintTo(const ShadingCase& c, std::ostream* os) { *os << c.name; }

class LitShading : public RenderTest, public ::testing::WithParamInterface<ShadingCase> {};

const auto kTexel = glm::u8vec4(128, 255, 64, 255);

TEST_P(LitShading, TheCentreOfAQuadHasTheModelsColour) {
    const ShadingCase& c = GetParam();
    open(kSize, kSize);
    FrameDescription f;
    CameraPass pass;
    const float eyeZ = c.fromBehind ? -3.0f : 3.0f;
    pass.view = CameraView::lookAt({0, 0, eyeZ}, {0, 0, 0});
    pass.view.clearColor = {0, 0, 0, 1};
    pass.ambient = glm::vec3(0.1f, 0.15f, 0.2f);
    pass.lights = c.lights;
    MeshDraw quad;
    quad.mesh = std::make_shared<Mesh>(Mesh::quad());
    quad.model = glm::scale(glm::mat4(1), glm::vec3(1.5f));
    quad.material.color = {0.8f, 0.6f, 0.9f, 1};
    quad.material.doubleSided = c.fromBehind;
    quad.material.unlit = c.unlit;
    if (c.emission) {
        quad.material.emission = true;
        quad.material.emissionColor = {0.1f, 0.05f, 0.0f, 1};
    }
    if (c.textured) {
        auto texture = std::make_shared<Texture>(Texture::filled(8, 8, kTexel));
        texture->smooth = false;
        quad.material.mainTexture = texture;
    }
    pass.meshes.push_back(quad);
    f.cameras.push_back(pass);

    glm::vec3 base = glm::vec3(quad.material.color);
    if (c.textured) base *= glm::vec3(kTexel) / 255.0f;
    const glm::vec3 n = c.fromBehind ? glm::vec3(0, 0, -1) : glm::vec3(0, 0, 1);
    glm::vec3 rgb = c.unlit ? base : base * lightAt(c.lights, pass.ambient, {0, 0, 0}, n);
    if (c.emission) rgb += glm::vec3(quad.material.emissionColor);
    const Texture img = drawAndRead(f);
    expectNear(img.pixel(kSize / 2, kSize / 2), expected(rgb), c.name);
    EXPECT_TRUE(renderer->errors().empty()) << renderer->errors();
}

const glm::vec3 kDown = glm::normalize(glm::vec3(0.3f, -0.5f, -1.0f));

INSTANTIATE_TEST_SUITE_P(
    Variants, LitShading,
    ::testing::Values(
        ShadingCase{"ambient only", {}},
        ShadingCase{"one directional light", {directional(kDown, {1, 0.9f, 0.8f}, 0.7f)}},
        ShadingCase{"one point light", {point({0.2f, 0.1f, 2.0f}, 6.0f, {1, 1, 1}, 0.9f)}},
        ShadingCase{"directional then point",
                    {directional(kDown, {1, 0.5f, 0.5f}, 0.5f), point({-0.5f, 0.3f, 1.5f}, 4.0f, {0.4f, 1, 0.4f}, 0.8f)}},
        ShadingCase{"point then directional",
                    {point({-0.5f, 0.3f, 1.5f}, 4.0f, {0.4f, 1, 0.4f}, 0.8f), directional(kDown, {1, 0.5f, 0.5f}, 0.5f)}},
        ShadingCase{"a point light out of range gives nothing",
                    {point({0, 0, 5.0f}, 4.0f, {1, 1, 1}, 1.0f), directional(kDown, {0.5f, 0.5f, 0.5f}, 0.5f)}},
        ShadingCase{"four lights of both kinds",
                    {directional({0, 0, -1}, {0.3f, 0.2f, 0.1f}, 1.0f), point({1, 0, 1}, 5.0f, {0.2f, 0.2f, 0.6f}, 1.0f),
                     point({-1, 1, 2}, 8.0f, {0.5f, 0.1f, 0.1f}, 1.0f), directional({1, 0, -1}, {0.1f, 0.4f, 0.1f}, 1.0f)}},
        ShadingCase{"textured and lit", {directional(kDown, {1, 1, 1}, 0.8f)}, true},
        ShadingCase{"textured, unlit, lights ignored", {directional(kDown, {1, 1, 1}, 0.8f)}, true, true},
        ShadingCase{"unlit with emission", {point({0, 0, 2}, 6.0f, {1, 1, 1}, 1.0f)}, false, true, true},
        ShadingCase{"lit with emission", {directional(kDown, {1, 1, 1}, 0.6f)}, false, false, true},
        ShadingCase{"the back of a double-sided quad", {directional({0, 0, 1}, {1, 1, 1}, 0.7f)}, false, false, false, true}),
    [](const ::testing::TestParamInfo<ShadingCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Draws that need different shaders, in one pass and over two frames with other lights: each
// keeps its own colour, texture and the pass's lights.
TEST_F(RenderTest, DrawsWithDifferentShadersInOnePassKeepTheirOwnUniforms) {
    open(kSize, kSize);
    auto texture = std::make_shared<Texture>(Texture::filled(8, 8, kTexel));
    texture->smooth = false;
    auto frameWith = [&](std::vector<Light> lights) {
        FrameDescription f;
        CameraPass pass;
        pass.view = CameraView::lookAt({0, 0, 3}, {0, 0, 0});
        pass.ambient = glm::vec3(0.2f);
        pass.lights = std::move(lights);
        const auto quad = std::make_shared<Mesh>(Mesh::quad());
        const float xs[3] = {-1.0f, 0.0f, 1.0f};
        const glm::vec4 colors[3] = {{1, 0.5f, 0.5f, 1}, {0.5f, 1, 0.5f, 1}, {0.5f, 0.5f, 1, 1}};
        for (int i = 0; i < 3; ++i) {
            MeshDraw d;
            d.mesh = quad;
            d.model = glm::translate(glm::mat4(1), {xs[i], 0, 0}) * glm::scale(glm::mat4(1), glm::vec3(0.6f));
            d.material.color = colors[i];
            if (i != 1) d.material.mainTexture = texture;  // textured, plain, textured
            pass.meshes.push_back(d);
        }
        f.cameras.push_back(pass);
        return f;
    };
    auto check = [&](const FrameDescription& f, const std::string& frameName) {
        const CameraPass& pass = f.cameras[0];
        const Texture img = drawAndRead(f);
        for (int i = 0; i < 3; ++i) {
            const MeshDraw& d = pass.meshes[i];
            const glm::vec3 centre(d.model[3]);
            const glm::vec3 s = worldToScreen(pass.view, centre, kSize, kSize);
            glm::vec3 base(d.material.color);
            if (d.material.mainTexture) base *= glm::vec3(kTexel) / 255.0f;
            const glm::vec3 rgb = base * lightAt(pass.lights, pass.ambient, centre, {0, 0, 1});
            expectNear(img.pixel(static_cast<int>(s.x), kSize - 1 - static_cast<int>(s.y)), expected(rgb),
                       frameName + ", quad " + std::to_string(i));
        }
    };
    check(frameWith({directional({0, 0, -1}, {1, 1, 1}, 0.5f)}), "first frame");
    check(frameWith({point({0, 0, 1.5f}, 5.0f, {1, 0.6f, 0.2f}, 1.0f), directional({-1, 0, -1}, {0.2f, 0.2f, 1}, 0.6f)}),
          "second frame");
}

// The camera image with as many texels as the viewport has pixels comes out texel for texel;
// a smaller one stretched over the viewport is still filtered between its texels.
TEST_F(RenderTest, CameraImageIsCopiedTexelForTexelAtItsOwnSizeAndFilteredWhenStretched) {
    open(kSize, kSize);
    auto checker = std::make_shared<Texture>(Texture::filled(kSize, kSize, {0, 0, 0, 255}));
    checker->mipmaps = false;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const auto v = static_cast<std::uint8_t>((x + y) % 2 ? 255 : (x * 7 + y * 3) % 200);
            std::uint8_t* p = &checker->pixels[(static_cast<std::size_t>(y) * kSize + x) * 4];
            p[0] = v;
            p[1] = static_cast<std::uint8_t>(255 - v);
            p[2] = static_cast<std::uint8_t>(x * 2);
        }
    FrameDescription f;
    CameraPass pass;
    pass.view = CameraView::lookAt({0, 0, 3}, {0, 0, 0});
    pass.view.clearMode = CameraView::ClearMode::DepthOnly;
    pass.view.background = checker;
    f.cameras.push_back(pass);
    const Texture img = drawAndRead(f);
    int differing = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) differing += img.pixel(x, y) != checker->pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);

    // The next camera frame goes into the storage the first was given.
    const std::uint64_t allocations = renderer->textureAllocations(), updates = renderer->textureUpdates();
    std::fill_n(checker->pixels.begin(), 3, std::uint8_t{77});
    ++checker->revision;
    EXPECT_EQ(drawAndRead(f).pixel(0, 0), glm::u8vec4(77, 77, 77, 255));
    EXPECT_EQ(renderer->textureAllocations(), allocations);
    EXPECT_EQ(renderer->textureUpdates(), updates + 1);

    // A window of the viewport's size out of a larger image (a camera that sees more than the
    // screen shows): the texels of that window, the right way up.
    auto large = std::make_shared<Texture>(Texture::filled(2 * kSize, 2 * kSize, {0, 0, 0, 255}));
    large->mipmaps = false;
    for (int y = 0; y < 2 * kSize; ++y)
        for (int x = 0; x < 2 * kSize; ++x) {
            std::uint8_t* p = &large->pixels[(static_cast<std::size_t>(y) * 2 * kSize + x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>((x * 31 + y * 17) % 256);
        }
    f.cameras[0].view.background = large;
    f.cameras[0].view.backgroundUv = {0.25f, 0.125f, 0.75f, 0.625f};  // texels 48..143 across, 24..119 down
    const Texture window = drawAndRead(f);
    differing = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) differing += window.pixel(x, y) != large->pixel(x + kSize / 2, y + kSize / 4) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    f.cameras[0].view.backgroundUv = {0, 0, 1, 1};

    // Half the size: texels 0..23 black, 24..47 white, laid over twice as many pixels.
    auto halves = std::make_shared<Texture>(Texture::filled(kSize / 2, kSize / 2, {0, 0, 0, 255}));
    halves->mipmaps = false;
    for (int y = 0; y < kSize / 2; ++y)
        for (int x = kSize / 4; x < kSize / 2; ++x)
            std::fill_n(&halves->pixels[(static_cast<std::size_t>(y) * (kSize / 2) + x) * 4], 3, std::uint8_t{255});
    f.cameras[0].view.background = halves;
    const Texture stretched = drawAndRead(f);
    // Pixel centres 47.5 and 48.5 fall a quarter texel either side of the edge between texels 23 and 24.
    EXPECT_NEAR(stretched.pixel(kSize / 2 - 1, kSize / 2).r, 64, 4);
    EXPECT_NEAR(stretched.pixel(kSize / 2, kSize / 2).r, 191, 4);
    EXPECT_EQ(stretched.pixel(2, kSize / 2).r, 0);
    EXPECT_EQ(stretched.pixel(kSize - 3, kSize / 2).r, 255);
}


// Interface items in the order given, each with its own texture or none: plain quads, a sprite
// and a text overlap, and each one shows over the ones before it with its own colours.
TEST_F(RenderTest, CanvasItemsKeepTheirOrderTexturesAndBlending) {
    open(kSize, kSize);
    auto sprite = std::make_shared<Texture>(Texture::filled(2, 2, {0, 0, 0, 255}));
    sprite->smooth = false;
    const glm::u8vec4 texels[4] = {{0, 200, 0, 255}, {0, 0, 220, 255}, {250, 250, 0, 255}, {0, 240, 240, 255}};
    for (int i = 0; i < 4; ++i) std::copy(&texels[i][0], &texels[i][0] + 4, sprite->pixels.begin() + i * 4);
    FrameDescription f;
    f.screenClearColor = {0, 0, 0, 1};
    CanvasPass ui;
    ui.items.emplace_back(UiImageDraw{{{0, 0}, {60, 60}}, {1, 0, 0, 1}});                   // plain red
    ui.items.emplace_back(UiImageDraw{{{30, 30}, {90, 90}}, {1, 1, 1, 1}, sprite});         // the sprite over it
    ui.items.emplace_back(UiImageDraw{{{36, 36}, {54, 54}}, {1, 1, 1, 0.5f}});              // half white over both
    UiTextDraw text;
    text.rect = {{0, 62}, {28, 96}};
    text.utf8 = "W";
    text.fontSize = 30;
    text.color = {1, 1, 1, 1};
    ui.items.emplace_back(text);
    ui.items.emplace_back(UiImageDraw{{{0, 62}, {14, 96}}, {0, 0, 1, 1}});                  // hides the text's left half
    f.canvases.push_back(ui);
    const Texture img = drawAndRead(f);
    auto at = [&](int x, int y) { return img.pixel(x, kSize - 1 - y); };  // canvas units are pixels, y up

    EXPECT_EQ(at(10, 10), glm::u8vec4(255, 0, 0, 255)) << "the red quad";
    // The sprite's rows are top first and its v runs up: its lower left is texel (0, 1).
    EXPECT_EQ(at(58, 32), texels[2]) << "the sprite's lower left, over the red quad";
    EXPECT_EQ(at(80, 40), texels[3]) << "the sprite's lower right";
    EXPECT_EQ(at(40, 80), texels[0]) << "the sprite's upper left";
    EXPECT_EQ(at(80, 80), texels[1]) << "the sprite's upper right";
    const glm::ivec4 half(at(40, 40));
    EXPECT_NEAR(half.r, (250 + 255) / 2, 2) << "half white over the sprite";
    EXPECT_NEAR(half.g, (250 + 255) / 2, 2);
    EXPECT_NEAR(half.b, 255 / 2, 2);
    int bright = 0, hidden = 0;
    for (int y = 62; y < 96; ++y)
        for (int x = 0; x < 28; ++x) {
            const glm::u8vec4 p = at(x, y);
            if (x >= 14 && p.r > 128 && p.r == p.b) ++bright;
            if (x < 14 && p != glm::u8vec4(0, 0, 255, 255)) ++hidden;
        }
    EXPECT_GT(bright, 20) << "the text's right half shows in white";
    EXPECT_EQ(hidden, 0) << "the blue quad drawn after the text covers its left half";
}

}  // namespace
}  // namespace zk::render::test
