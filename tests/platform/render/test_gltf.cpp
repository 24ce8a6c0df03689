// glTF meshes: embedded buffers load (text and binary forms), references to other files
// and accessors reaching past their buffer are errors.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/render.h"
#include "test_support.h"

namespace zk::render {
namespace {

std::string base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap round for inputs shorter than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        // Without the unsigned char casts, a byte from 0x80 up could be sign-extended and
        // overwrite the bits of its neighbours.
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        for (int s : {18, 12, 6, 0}) out += t[(v >> s) & 63];
    }
    // One byte left over gives two characters and "==", two give three and "=". The 68-byte
    // triangle buffer is 22 groups of three and 2 bytes over: 92 characters.
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += t[(v >> 18) & 63];
        out += t[(v >> 12) & 63];
        out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// One triangle: 3 float positions, 3 float uvs, 3 ushort indices (+2 bytes padding).
std::string triangleBuffer() {
    const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float uv[6] = {0, 1, 1, 1, 0, 0};
    // The fourth index is only the padding. It rounds the buffer to 36 + 24 + 8 = 68 bytes, the
    // byteLength gltfJson states, while the index view covers just the first 6 of the last 8.
    const std::uint16_t idx[4] = {0, 1, 2, 0};
    std::string b(sizeof pos + sizeof uv + sizeof idx, '\0');
    std::memcpy(b.data(), pos, sizeof pos);
    std::memcpy(b.data() + sizeof pos, uv, sizeof uv);
    std::memcpy(b.data() + sizeof pos + sizeof uv, idx, sizeof idx);
    return b;
}

std::string gltfJson(const std::string& uri, int positionCount = 3) {
    // An empty uri leaves the key out, which in a binary file means the buffer is the BIN chunk.
    // positionCount changes the first accessor alone: 3 positions of 12 bytes fill its 36-byte
    // view exactly.
    return R"({"asset":{"version":"2.0"},
      "buffers":[{"byteLength":68)" + std::string(uri.empty() ? "" : R"(,"uri":")" + uri + "\"") + R"(}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":24},
                     {"buffer":0,"byteOffset":60,"byteLength":6}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":)" + std::to_string(positionCount) +
           R"(,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
                   {"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"},
                   {"bufferView":2,"componentType":5123,"count":3,"type":"SCALAR"}],
      "meshes":[{"name":"tri","primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2}]}]})";
}

void expectTriangle(const std::vector<Mesh>& meshes) {
    ASSERT_EQ(meshes.size(), 1u);
    const Mesh& m = meshes[0];
    ASSERT_EQ(m.positions.size(), 3u);
    EXPECT_EQ(m.positions[1], glm::vec3(1, 0, 0));
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // The buffer's first uv is (0, 1), and 1 - 1 gives v 0; the third, (0, 0), becomes (0, 1).
    EXPECT_EQ(m.uvs[0], glm::vec2(0, 0)) << "glTF v runs down; ours runs up";
    EXPECT_EQ(m.uvs[2], glm::vec2(0, 1));
    // The corners run counter-clockwise seen from +z, so the computed normal points that way.
    EXPECT_NEAR(m.normals[0].z, 1.0f, 1e-6f) << "missing normals are computed";
}

class Gltf : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps gtest from running the test body at all.
        if (!gltfSupported()) GTEST_SKIP() << "built without TinyGLTF (libtinygltf-dev)";
    }
};

TEST_F(Gltf, LoadsATextFileWithAnEmbeddedBuffer) {
    std::string error;
    auto meshes = loadGltfMeshes(gltfJson("data:application/octet-stream;base64," + base64(triangleBuffer())), &error);
    ASSERT_TRUE(meshes) << error;
    expectTriangle(*meshes);
}

TEST_F(Gltf, LoadsABinaryFile) {
    // GLB chunks must be multiples of four bytes long, and JSON is padded with spaces. The binary
    // part needs none, being 68 bytes.
    std::string json = gltfJson("");
    while (json.size() % 4) json += ' ';
    const std::string bin = triangleBuffer();
    // Copies the number in the host's byte order; GLB lengths are little-endian.
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // The total counts the 12-byte header and 8 bytes of length and type before each chunk.
    // "BIN\0" is given its length, or the string would end before the zero byte.
    const std::string glb = "glTF" + u32(2) + u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size())) +
                            u32(static_cast<std::uint32_t>(json.size())) + "JSON" + json +
                            u32(static_cast<std::uint32_t>(bin.size())) + std::string("BIN\0", 4) + bin;
    std::string error;
    auto meshes = loadGltfMeshes(glb, &error);
    ASSERT_TRUE(meshes) << error;
    expectTriangle(*meshes);
}

TEST_F(Gltf, BadFilesAreErrors) {
    std::string error;
    EXPECT_FALSE(loadGltfMeshes("not gltf", &error));
    EXPECT_FALSE(error.empty());
    // A bundle's model must not read other files, even one that exists and is valid.
    zk::test::TempDir dir;
    // Holds the right 68 bytes, so the load can fail only over the reference, not over the data.
    zk::test::writeFile(dir / "secret.bin", triangleBuffer());
    EXPECT_FALSE(loadGltfMeshes(gltfJson((dir / "secret.bin").string()), &error));
    EXPECT_NE(error.find("secret.bin"), std::string::npos) << error;
    // An accessor claiming more positions than its buffer view holds.
    EXPECT_FALSE(loadGltfMeshes(gltfJson("data:application/octet-stream;base64," + base64(triangleBuffer()), 40), &error));
    // 40 positions would take 480 bytes of a 36-byte view.
    EXPECT_NE(error.find("past the end"), std::string::npos) << error;
}

}  // namespace
}  // namespace zk::render
