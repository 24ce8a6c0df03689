// Mesh files and primitives, PNG decoding and encoding: good data loads, bad data is an error.

#include <gtest/gtest.h>

#include "platform/render.h"
#include "test_support.h"

namespace zk::render {
namespace {

// Checks built-in meshes, the JSON mesh loader and the PNG and JPEG codecs on data held in memory,
// without drawing anything. Good input is built, encoded or parsed, and then compared with known
// values or with the source pixels. Bad input must give an empty result together with a message in
// the error string passed by pointer. The image tests feed encoder output straight back to the
// loaders, so a mismatch can come from either side.
TEST(MeshPrimitives, AreValidWithUnitNormalsPointingOutwards) {
    for (const auto& [name, mesh] : {std::pair{"quad", Mesh::quad()}, std::pair{"cube", Mesh::cube()},
                                     std::pair{"sphere", Mesh::sphere(12)}, std::pair{"cylinder", Mesh::cylinder(10)}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mesh.validate(), "");
        EXPECT_EQ(mesh.uvs.size(), mesh.positions.size());
        // Writing the bound as i + 2 < size keeps the unsigned arithmetic from wrapping on an
        // empty index list and never reads past a trailing partial triple.
        for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            const glm::vec3 a = mesh.positions[mesh.indices[i]], b = mesh.positions[mesh.indices[i + 1]],
                            c = mesh.positions[mesh.indices[i + 2]];
            const glm::vec3 faceNormal = glm::cross(b - a, c - a);
            // The cross product's length is twice the triangle's area, so a collapsed triangle
            // gives nearly zero and has no direction to compare; without the skip its dot product
            // would fail the strict test below.
            if (glm::length(faceNormal) < 1e-7f) continue;  // degenerate pole triangles of the sphere
            // Counter-clockwise winding agrees with the stored normals.
            EXPECT_GT(glm::dot(faceNormal, mesh.normals[mesh.indices[i]]), 0.0f) << "triangle " << i / 3;
        }
        for (const glm::vec3& n : mesh.normals) EXPECT_NEAR(glm::length(n), 1.0f, 1e-5f);
    }
    // Corners are not shared between faces, since each face needs its own normal there: 6 faces x
    // 4 corners = 24 positions, and 6 faces x 2 triangles x 3 = 36 indices.
    EXPECT_EQ(Mesh::cube().positions.size(), 24u);
    EXPECT_EQ(Mesh::cube().indices.size(), 36u);
}

TEST(MeshFile, LoadsPositionsUvsAndIndicesAndComputesMissingNormals) {
    std::string error;
    auto mesh = loadMesh(R"({"format":"zarvik-mesh","version":1,
        "positions":[0,0,0, 1,0,0, 0,1,0], "uvs":[0,0, 1,0, 0,1], "indices":[0,1,2]})",
                         &error);
    ASSERT_TRUE(mesh) << error;
    EXPECT_EQ(mesh->positions[1], glm::vec3(1, 0, 0));
    EXPECT_EQ(mesh->uvs[2], glm::vec2(0, 1));
    ASSERT_EQ(mesh->normals.size(), 3u);
    // The edges from the first corner are (1,0,0) and (0,1,0); their cross product is (0,0,1),
    // already of unit length, so an exact comparison holds.
    EXPECT_EQ(mesh->normals[0], glm::vec3(0, 0, 1));
    // The shipped example in the format's documentation loads.
    const std::string doc = zk::test::readFile(zk::test::sourceDir() / "docs/mesh-format.md");
    // The opening fence with its newline is 8 characters, so the search for the closing fence
    // starts just after it and cannot match the opening one again.
    const auto begin = doc.find("```json\n"), end = doc.find("```", begin + 8);
    ASSERT_NE(begin, std::string::npos);
    auto example = loadMesh(doc.substr(begin + 8, end - begin - 8), &error);
    ASSERT_TRUE(example) << error;
    EXPECT_EQ(example->validate(), "");
}

// One malformed document and a fragment its error must contain; matching a fragment leaves the
// rest of the wording free to change.
struct BadMesh {
    const char* json;
    const char* message;
};

class MeshFileErrors : public ::testing::TestWithParam<BadMesh> {};

TEST_P(MeshFileErrors, AreReportedNotCrashed) {
    std::string error;
    EXPECT_FALSE(loadMesh(GetParam().json, &error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// Each document breaks one rule. With three positions the valid indices are 0 to 2, so 3 is the
// first one out of range; three normal numbers make one normal, and four uv numbers make two uvs,
// both too few for three positions.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeshFileErrors,
    ::testing::Values(
        BadMesh{"", "not valid JSON"}, BadMesh{"[1,2]", "must be an object"},
        BadMesh{R"({"format":"obj","version":1})", "\"format\""},
        BadMesh{R"({"format":"zarvik-mesh","version":2,"positions":[]})", "version"},
        BadMesh{R"({"format":"zarvik-mesh","version":1})", "\"positions\" is missing"},
        BadMesh{R"({"format":"zarvik-mesh","version":1,"positions":[0,0,0,1,0]})", "multiple of 3"},
        BadMesh{R"({"format":"zarvik-mesh","version":1,"positions":[0,0,0,1,0,"x",0,1,0]})", "finite number"},
        BadMesh{R"({"format":"zarvik-mesh","version":1,"positions":[0,0,0,1,0,0,0,1,0],"indices":[0,1,3]})",
                "index 3 is out of range"},
        BadMesh{R"({"format":"zarvik-mesh","version":1,"positions":[0,0,0,1,0,0,0,1,0],"indices":[0,-1,2]})",
                "non-negative integer"},
        BadMesh{R"({"format":"zarvik-mesh","version":1,"positions":[0,0,0,1,0,0,0,1,0],"indices":[0,1]})",
                "multiple of 3"},
        BadMesh{R"({"format":"zarvik-mesh","version":1,"positions":[0,0,0,1,0,0,0,1,0],"normals":[0,0,1]})",
                "one normal per position"},
        BadMesh{R"({"format":"zarvik-mesh","version":1,"positions":[0,0,0,1,0,0,0,1,0],"uvs":[0,0,1,1]})",
                "one uv per position"}));

TEST(Png, RoundTripsRgbAndRgbaExactly) {
    for (Texture::Format format : {Texture::Format::RGB8, Texture::Format::RGBA8}) {
        Texture t;
        t.width = 7;
        t.height = 3;
        t.format = format;
        // The cast keeps the value modulo 256, so i = 7 gives 259 - 256 = 3. As 37 is odd, no
        // value repeats within 256 steps, and all 84 bytes of the RGBA picture differ; a swapped
        // channel or shifted row therefore shows up.
        for (int i = 0; i < 7 * 3 * t.channels(); ++i) t.pixels.push_back(static_cast<std::uint8_t>(i * 37));
        std::string error;
        auto png = t.encodePng(&error);
        ASSERT_FALSE(png.empty()) << error;
        // Byte 25 follows the 8-byte signature, the chunk's length and type (4 + 4), width and
        // height (4 + 4) and the bit depth (1). Type 2 is RGB and 6 is RGB with alpha.
        EXPECT_EQ(png[25], format == Texture::Format::RGB8 ? 2 : 6) << "PNG colour type in IHDR";
        auto back = Texture::loadPng(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), &error);
        ASSERT_TRUE(back) << error;
        ASSERT_EQ(back->width, 7);
        ASSERT_EQ(back->height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) EXPECT_EQ(back->pixel(x, y), t.pixel(x, y));
    }
}

// Every level gives a file that decodes to the same pixels; the quick level is the one a
// screenshot uses, and the stated resolution is read back from the file.
TEST(Png, EveryCompressionLevelRoundTripsAndThePrintResolutionIsKept) {
    Texture t;
    t.width = 64;
    t.height = 40;
    t.format = Texture::Format::RGB8;
    // The i >> 5 term keeps the pattern from simply repeating every 256 bytes: i = 0 gives 0,
    // while i = 256 gives 8.
    for (int i = 0; i < t.width * t.height * 3; ++i) t.pixels.push_back(static_cast<std::uint8_t>((i * 7) ^ (i >> 5)));
    for (int level : {-1, 0, kFastPngLevel, 6, 9}) {
        std::string error;
        // PNG stores its resolution as a whole number of pixels per metre; 300 / 0.0254 is
        // 11811.02, hence 11811.
        auto png = t.encodePng(PngOptions{.compressionLevel = level, .pixelsPerMetre = 11811}, &error);
        ASSERT_FALSE(png.empty()) << level << ": " << error;
        const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
        EXPECT_EQ(pngPixelsPerMetre(bytes), 11811u) << level;  // 300 dpi
        auto back = Texture::loadPng(bytes, &error);
        ASSERT_TRUE(back) << level << ": " << error;
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x) ASSERT_EQ(back->pixel(x, y), t.pixel(x, y)) << level << " at " << x << "," << y;
    }
    std::string error;
    // Encoding without options writes no resolution, so reading one back must give nothing rather
    // than a default figure.
    const auto plain = t.encodePng(&error);
    EXPECT_FALSE(pngPixelsPerMetre(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())));
    EXPECT_FALSE(pngPixelsPerMetre("not a png"));
}

// JPEG is lossy: a smooth picture comes back close to what was written, in RGBA8, and both
// image kinds are told apart by their first bytes.
TEST(Jpeg, RoundTripsASmoothPictureCloselyAndLoadImageTellsTheKindsApart) {
    Texture t;
    t.width = 48;
    t.height = 32;
    t.format = Texture::Format::RGB8;
    // Red peaks at 47 x 5 = 235 and green at 31 x 7 = 217, so neither wraps past 255; a wrap would
    // put a hard edge in the picture, which JPEG reproduces badly.
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            for (int c = 0; c < 3; ++c) t.pixels.push_back(static_cast<std::uint8_t>(c == 0 ? x * 5 : c == 1 ? y * 7 : 128));
    std::string error;
    const auto jpeg = t.encodeJpeg(92, &error);
    ASSERT_FALSE(jpeg.empty()) << error;
    const std::string_view bytes(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    auto back = Texture::loadImage(bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->format, Texture::Format::RGBA8);
    ASSERT_EQ(back->width, 48);
    ASSERT_EQ(back->height, 32);
    // Samples every third pixel and leaves out the outermost two rows and columns.
    for (int y = 2; y < 30; y += 3)
        for (int x = 2; x < 46; x += 3) {
            const auto a = t.pixel(x, y), b = back->pixel(x, y);
            EXPECT_NEAR(a.r, b.r, 12);
            EXPECT_NEAR(a.g, b.g, 12);
            EXPECT_NEAR(a.b, b.b, 12);
            EXPECT_EQ(b.a, 255);
        }
    const auto png = t.encodePng(&error);
    EXPECT_TRUE(Texture::loadImage(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), &error));
    // Covers no bytes at all, a signature of neither supported kind, and a JPEG whose start is
    // intact but whose data is cut off after a third.
    for (const std::string& bad : {std::string(), std::string("GIF89a"), std::string(bytes.substr(0, bytes.size() / 3))}) {
        // Cleared for each case, so a message left by the previous one cannot satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(Texture::loadImage(bad, &error)) << bad.size();
        EXPECT_FALSE(error.empty());
    }
}

TEST(Texture, ScaledToFitAveragesTheAreaEachPixelCovers) {
    Texture t = Texture::filled(8, 4, {0, 0, 0, 255});
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x) t.pixels[(static_cast<std::size_t>(y) * 8 + x) * 4] = 200;  // right half red
    // The limit applies to the longer side: 8 x 4 becomes 4 x 2, each pixel averaging a 2 x 2
    // block. The colour change at x = 4 falls between blocks, so both halves keep their exact
    // values.
    const Texture half = t.scaledToFit(4);
    ASSERT_EQ(half.width, 4);
    ASSERT_EQ(half.height, 2);
    EXPECT_EQ(half.pixel(0, 0), glm::u8vec4(0, 0, 0, 255));
    EXPECT_EQ(half.pixel(3, 1), glm::u8vec4(200, 0, 0, 255));
    // The height would scale to half a pixel but stays at 1. Half of the 32 source pixels have red
    // 200, so the mean is 100.
    const Texture one = t.scaledToFit(1);
    EXPECT_EQ(one.width, 1);
    EXPECT_EQ(one.height, 1);
    EXPECT_EQ(one.pixel(0, 0), glm::u8vec4(100, 0, 0, 255));
    EXPECT_EQ(t.scaledToFit(8).width, 8) << "no larger than the limit: unchanged";
    EXPECT_EQ(t.scaledToFit(0).width, 8) << "no limit";
}

TEST(Png, BadDataIsAnErrorResult) {
    Texture t = Texture::filled(16, 16, {10, 20, 30, 255});
    std::string error;
    auto png = t.encodePng(&error);
    const std::string good(png.begin(), png.end());
    // The first 8 bytes of a good file are just the PNG signature, so that case passes a signature
    // check and must fail on the absent chunks; the half file fails later.
    for (const std::string& bad : {std::string(), std::string("not a png at all"), good.substr(0, 8),
                                   good.substr(0, good.size() / 2)}) {
        error.clear();
        EXPECT_FALSE(Texture::loadPng(bad, &error)) << bad.size() << " bytes";
        EXPECT_FALSE(error.empty());
    }
    std::string corrupt = good;
    // The closing chunk takes the last 12 bytes and the checksum before it 4 more, so 20 from the
    // end lies in the preceding chunk's data. XOR with a non-zero value is certain to change the
    // byte.
    corrupt[good.size() - 20] ^= 0x5a;  // inside the image data: the checksum no longer matches
    EXPECT_FALSE(Texture::loadPng(corrupt, &error));
    EXPECT_FALSE(Texture::loadPngFile("/nonexistent/x.png", &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    Texture empty;
    // A texture with no pixels gives an empty byte list, the same failure signal the other
    // encoding tests check for.
    EXPECT_TRUE(empty.encodePng(&error).empty());
}

}  // namespace
}  // namespace zk::render
