/*
 * Turns UTF-8 text into textured quads, rasterising each glyph the first time a pixel size needs
 * it. layout() decodes the text, measures it into lines and places the quads, while glyph()
 * answers from its cache or packs a new bitmap into the shared atlas. When a glyph no longer fits,
 * the atlas is marked full, and the next beginFrame() empties cache and bitmap together. Quads
 * hold atlas coordinates, so beginFrame() has to come before the layouts of a frame, not between
 * them and their drawing. The revision number rises with each change to the pixels.
 */
#include "platform/render/font_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace zk::render {

namespace {
FT_Face asFace(void* f) { return static_cast<FT_Face>(f); }
}  // namespace

std::unique_ptr<FontAtlas> FontAtlas::open(const std::string& path, std::string* error) {
    std::unique_ptr<FontAtlas> atlas(new FontAtlas());
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        if (error) *error = "FreeType initialisation failed";
        return nullptr;
    }
    // Handed over at once, so that a failure further down frees the library through the
    // destructor.
    atlas->library_ = lib;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
        if (error) *error = "cannot open font " + path;
        return nullptr;
    }
    atlas->face_ = face;
    atlas->bitmap_.assign(static_cast<std::size_t>(kAtlasSize) * kAtlasSize, 0);
    return atlas;
}

FontAtlas::~FontAtlas() {
    // The face goes first, because closing the library also destroys the faces it still owns.
    if (face_) FT_Done_Face(asFace(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

void FontAtlas::beginFrame() {
    if (!full_) return;
    glyphs_.clear();
    std::fill(bitmap_.begin(), bitmap_.end(), 0);
    cursor_ = {1, 1};
    shelfHeight_ = 0;
    full_ = false;
    ++revision_;
}

std::u32string FontAtlas::decodeUtf8(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The leading bits give the length; a stray continuation byte (10xxxxxx) gives 0 and is
        // replaced. E2 82 AC has length 3 and builds 0x2, 0x82, then 0x20AC.
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are replaced like bad bytes.
        static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))) ok = false;
        if (!ok) {
            out.push_back(0xfffd);
            // Only one byte is skipped, so a good character right after a bad byte survives; C0 80
            // becomes two replacement characters.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

FontAtlas::Metrics FontAtlas::metrics(int pixelSize) {
    FT_Face face = asFace(face_);
    // The face holds one current size for both metrics and rasterising, which is why glyph() calls
    // this before loading.
    if (currentSize_ != pixelSize) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
        currentSize_ = pixelSize;
    }
    const auto& m = face->size->metrics;
    // FreeType counts in 64ths of a pixel here: 832 is 13 pixels. The descender is negative below
    // the baseline.
    return {m.ascender / 64.0f, m.descender / 64.0f, m.height / 64.0f};
}

const FontAtlas::Glyph& FontAtlas::glyph(int pixelSize, char32_t code) {
    const std::uint64_t key = (static_cast<std::uint64_t>(pixelSize) << 32) | code;
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    Glyph g;
    metrics(pixelSize);
    FT_Face face = asFace(face_);
    // A failed load leaves an empty glyph of zero advance, cached like the others so that it is
    // not tried again for each use.
    if (FT_Load_Char(face, code, FT_LOAD_RENDER) == 0) {
        const FT_Bitmap& bm = face->glyph->bitmap;
        g.size = {static_cast<int>(bm.width), static_cast<int>(bm.rows)};
        g.bearing = {face->glyph->bitmap_left, face->glyph->bitmap_top};
        g.advance = face->glyph->advance.x / 64.0f;
        // A space has no bitmap and keeps only its advance. A glyph too big for even an empty
        // atlas is left unplaced without setting full_, which would clear the atlas frame after
        // frame.
        if (g.size.x > 0 && g.size.y > 0 && g.size.x < kAtlasSize - 2 && g.size.y < kAtlasSize - 2) {
            // Glyphs fill shelves from left to right, one pixel apart. At x 1000 a glyph 30 wide
            // would need 1031 of 1024, so a shelf starting at y 1 with height 20 is closed and the
            // next starts at y 22.
            if (cursor_.x + g.size.x + 1 > kAtlasSize) {
                cursor_ = {1, cursor_.y + shelfHeight_ + 1};
                shelfHeight_ = 0;
            }
            if (cursor_.y + g.size.y + 1 > kAtlasSize) {
                full_ = true;  // drawn without this glyph; the next frame starts a fresh atlas
            } else {
                for (int row = 0; row < g.size.y; ++row) {
                    // Rows are stepped by the pitch, which may be wider than the glyph.
                    const unsigned char* src = bm.buffer + row * bm.pitch;
                    std::copy(src, src + g.size.x,
                              bitmap_.begin() + static_cast<std::ptrdiff_t>((cursor_.y + row) * kAtlasSize + cursor_.x));
                }
                g.atlasPos = cursor_;
                g.placed = true;
                cursor_.x += g.size.x + 1;
                shelfHeight_ = std::max(shelfHeight_, g.size.y);
                ++revision_;
            }
        }
    }
    // References into an unordered_map survive later insertions, so the result stays valid until
    // beginFrame() clears the map.
    return glyphs_.emplace(key, g).first->second;
}

std::vector<GlyphQuad> FontAtlas::layout(const UiTextDraw& text, float pixelScale) {
    std::vector<GlyphQuad> quads;
    // Written as negated comparisons so that NaN is turned away too.
    if (text.utf8.empty() || !(text.fontSize > 0) || !(pixelScale > 0)) return quads;
    const int pixelSize = std::clamp(static_cast<int>(std::lround(text.fontSize * pixelScale)), 1, 256);
    const float toUnits = 1.0f / pixelScale;
    const Metrics m = metrics(pixelSize);
    const std::u32string chars = decodeUtf8(text.utf8);
    const float maxWidth = (text.rect.max.x - text.rect.min.x) * pixelScale;

    // Break into lines (pixel widths): explicit newlines, and spaces when wrapping.
    struct Line {
        std::size_t begin, end;
        float width;
    };
    std::vector<Line> lines;
    std::size_t lineStart = 0, lastSpace = std::u32string::npos;
    float width = 0, widthAtSpace = 0;
    // Runs one past the last character to close the final line; text ending in a newline therefore
    // gets an empty last line.
    for (std::size_t i = 0; i <= chars.size(); ++i) {
        if (i == chars.size() || chars[i] == U'\n') {
            lines.push_back({lineStart, i, width});
            lineStart = i + 1;
            width = 0;
            lastSpace = std::u32string::npos;
            continue;
        }
        if (chars[i] == U' ') {
            lastSpace = i;
            widthAtSpace = width;
        }
        const float adv = glyph(pixelSize, chars[i]).advance;
        // Without a space after the line's start there is nowhere to break, so a word that is too
        // long runs past the rectangle.
        if (text.wrap && width + adv > maxWidth && lastSpace != std::u32string::npos && lastSpace > lineStart) {
            lines.push_back({lineStart, lastSpace, widthAtSpace});
            lineStart = lastSpace + 1;
            lastSpace = std::u32string::npos;
            width = 0;
            // The characters carried over are measured again, the current one included. With
            // advances of 10 and a width of 55, "ab cdef" breaks at the e: the first line is 20
            // wide, and "cde" starts the next at 30.
            for (std::size_t k = lineStart; k <= i; ++k) width += glyph(pixelSize, chars[k]).advance;
            continue;
        }
        width += adv;
    }

    const float blockHeight = m.lineHeight * static_cast<float>(lines.size()) - (m.lineHeight - (m.ascender - m.descender));
    const float rectTop = text.rect.max.y * pixelScale, rectBottom = text.rect.min.y * pixelScale;
    float top = rectTop;
    if (text.vAlign == UiTextDraw::VAlign::Middle) top = (rectTop + rectBottom) * 0.5f + blockHeight * 0.5f;
    if (text.vAlign == UiTextDraw::VAlign::Bottom) top = rectBottom + blockHeight;

    float baseline = top - m.ascender;
    for (const Line& line : lines) {
        float x = text.rect.min.x * pixelScale;
        if (text.hAlign == UiTextDraw::HAlign::Center) x += (maxWidth - line.width) * 0.5f;
        if (text.hAlign == UiTextDraw::HAlign::Right) x += maxWidth - line.width;
        // Glyph quads start on whole pixels so screen-space text stays crisp.
        x = std::round(x);
        const float y = std::round(baseline);
        for (std::size_t i = line.begin; i < line.end; ++i) {
            // An unplaced glyph gives no quad but still advances x, so its neighbours stay where
            // they belong.
            const Glyph& g = glyph(pixelSize, chars[i]);
            if (g.placed) {
                const glm::vec2 p0(x + g.bearing.x, y + g.bearing.y - g.size.y);
                const glm::vec2 p1 = p0 + glm::vec2(g.size);
                const float inv = 1.0f / kAtlasSize;
                // Canvas Y runs up and atlas v down, so the quad's lower edge (min.y) belongs to
                // uvMax.y.
                quads.push_back({p0 * toUnits, p1 * toUnits, glm::vec2(g.atlasPos) * inv,
                                 glm::vec2(g.atlasPos + g.size) * inv});
            }
            x += g.advance;
        }
        baseline -= m.lineHeight;
    }
    return quads;
}

}  // namespace zk::render
