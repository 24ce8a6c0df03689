#pragma once
// An image in memory (RGB8 or RGBA8, top row first) with PNG decoding and encoding.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace zk::render {

struct Texture {
    enum class Format { RGB8, RGBA8 };

    int width = 0;
    int height = 0;
    Format format = Format::RGBA8;
    std::vector<std::uint8_t> pixels;  // rows top first, no padding
    // Bumped by whoever changes `pixels` of a texture already drawn, so the renderer
    // uploads it again (a camera image sequence reuses one Texture).
    std::uint64_t revision = 0;
    // Linear filtering; false samples the nearest texel (pixel art, tests).
    bool smooth = true;
    // Mipmaps for a smooth texture; a video frame, replaced many times a second, goes without.
    bool mipmaps = true;

    int channels() const { return format == Format::RGB8 ? 3 : 4; }
    bool empty() const { return width <= 0 || height <= 0; }
    // The texel at (x, y), y counted from the top; alpha 255 for RGB8.
    glm::u8vec4 pixel(int x, int y) const;

    static Texture filled(int width, int height, glm::u8vec4 color);
    // Decodes any PNG (palette, grey, 16-bit, interlaced) into RGBA8; null with a message on bad data.
    static std::optional<Texture> loadPng(std::string_view bytes, std::string* error);
    static std::optional<Texture> loadPngFile(const std::filesystem::path& path, std::string* error);
    // A PNG of the texture's own format (RGB8 gives a 24-bit PNG); empty with a message on failure.
    std::vector<std::uint8_t> encodePng(std::string* error) const;
    bool savePng(const std::filesystem::path& path, std::string* error) const;
};

}  // namespace zk::render
