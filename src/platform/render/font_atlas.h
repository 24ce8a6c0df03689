#pragma once
// Glyphs of one font rasterised by FreeType on demand into a single-channel atlas, and
// the layout of a UiTextDraw (UTF-8, wrapping, alignment) into textured quads.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "platform/render/frame.h"

namespace zk::render {

struct GlyphQuad {
    glm::vec2 min, max;      // item-local canvas units
    glm::vec2 uvMin, uvMax;  // atlas coordinates, v down (atlas rows top first)
};

class FontAtlas {
public:
    static constexpr int kAtlasSize = 1024;

    static std::unique_ptr<FontAtlas> open(const std::string& path, std::string* error);
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // Quads for the text, `pixelScale` screen pixels per canvas unit choosing the raster size.
    std::vector<GlyphQuad> layout(const UiTextDraw& text, float pixelScale);
    // Starts over with an empty atlas when the last frames filled it.
    void beginFrame();

    const std::vector<std::uint8_t>& bitmap() const { return bitmap_; }
    std::uint64_t revision() const { return revision_; }

    static std::u32string decodeUtf8(std::string_view text);

private:
    struct Glyph {
        glm::ivec2 atlasPos{0};
        glm::ivec2 size{0};
        glm::ivec2 bearing{0};  // left, top in pixels
        float advance = 0;      // pixels
        bool placed = false;
    };
    struct Metrics {
        float ascender, descender, lineHeight;
    };

    FontAtlas() = default;
    const Glyph& glyph(int pixelSize, char32_t code);
    Metrics metrics(int pixelSize);

    void* library_ = nullptr;  // FT_Library
    void* face_ = nullptr;     // FT_Face
    int currentSize_ = 0;
    std::unordered_map<std::uint64_t, Glyph> glyphs_;
    std::vector<std::uint8_t> bitmap_;
    std::uint64_t revision_ = 1;
    glm::ivec2 cursor_{1, 1};
    int shelfHeight_ = 0;
    bool full_ = false;
};

}  // namespace zk::render
