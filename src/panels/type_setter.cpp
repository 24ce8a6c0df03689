/*
 * Sets a line glyph by glyph: the UTF-8 text is decoded to code points, each is mapped to a glyph
 * of the face, and kerning and advances are summed in FreeType's units of 1/64 pixel. measure and
 * draw take the same steps, so fitting and centring agree with what is drawn. Both change the size
 * held by the shared face, and therefore start with setSize.
 */
#include "panels/type_setter.h"
#include "platform/render/font_files.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "platform/render/font_atlas.h"

namespace zk::panels {

std::string TypeSetter::boldFont() { return render::sansFontFile(true); }
std::string TypeSetter::regularFont() { return render::sansFontFile(false); }

namespace {
FT_Face asFace(void* f) { return static_cast<FT_Face>(f); }
}  // namespace

std::unique_ptr<TypeSetter> TypeSetter::open(const std::string& path, std::string* error) {
    std::unique_ptr<TypeSetter> t(new TypeSetter());
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        if (error) *error = "FreeType initialisation failed";
        return nullptr;
    }
    // Stored before the font is opened, so that the destructor releases the library if that fails.
    t->library_ = lib;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
        if (error) *error = "cannot open the font " + path + " (the fonts-dejavu-core package provides it)";
        return nullptr;
    }
    t->face_ = face;
    return t;
}

TypeSetter::~TypeSetter() {
    // The face belongs to the library and has to be released before it.
    if (face_) FT_Done_Face(asFace(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

bool TypeSetter::setSize(int pixelSize) {
    // Repeated calls at one size cost nothing. size_ is updated only after FreeType accepts the
    // size, so a failed change is tried again next time.
    if (pixelSize == size_) return true;
    if (FT_Set_Pixel_Sizes(asFace(face_), 0, static_cast<FT_UInt>(std::max(1, pixelSize))) != 0) return false;
    size_ = pixelSize;
    return true;
}

int TypeSetter::measure(std::string_view utf8, int pixelSize) {
    if (!setSize(pixelSize)) return 0;
    FT_Face face = asFace(face_);
    long width = 0;
    FT_UInt previous = 0;
    for (char32_t code : render::FontAtlas::decodeUtf8(utf8)) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        // Index 0 means the font lacks the character, or that no glyph came before; neither has a
        // kerning pair.
        if (previous && index && FT_HAS_KERNING(face)) {
            FT_Vector k;
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &k) == 0) width += k.x;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0) width += face->glyph->advance.x;
        previous = index;
    }
    // Rounds up to whole pixels: 640 units are 10 pixels, 641 are 11.
    return static_cast<int>((width + 63) / 64);
}

int TypeSetter::fitSize(std::string_view utf8, int maxWidth, int maxSize) {
    // Tries one size after another downwards. At 8 it stops and returns 8 even if the line is
    // still too wide.
    int size = std::max(8, maxSize);
    while (size > 8 && measure(utf8, size) > maxWidth) --size;
    return size;
}

int TypeSetter::draw(RasterCanvas& canvas, std::string_view utf8, int pixelSize, int x, int baselineY, Rgb color) {
    if (!setSize(pixelSize)) return 0;
    FT_Face face = asFace(face_);
    // The pen stays in 1/64 pixel so that fractions add up along the line and are dropped only
    // when a glyph is placed.
    long pen = static_cast<long>(x) * 64;
    FT_UInt previous = 0;
    for (char32_t code : render::FontAtlas::decodeUtf8(utf8)) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (previous && index && FT_HAS_KERNING(face)) {
            FT_Vector k;
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &k) == 0) pen += k.x;
        }
        // Set before the glyph is rendered, so a glyph that fails to load still counts for the
        // next kerning pair, as in measure.
        previous = index;
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        // A space has no bitmap to blend but still moves the pen below. bitmap_top counts upwards
        // from the baseline while canvas rows count downwards, hence the subtraction.
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer && bm.pitch > 0)
            canvas.blendMask(static_cast<int>(pen / 64) + g->bitmap_left, baselineY - g->bitmap_top, static_cast<int>(bm.width),
                             static_cast<int>(bm.rows), bm.buffer, bm.pitch, color);
        pen += g->advance.x;
    }
    return static_cast<int>((pen - static_cast<long>(x) * 64 + 63) / 64);
}

int TypeSetter::drawCentred(RasterCanvas& canvas, std::string_view utf8, int pixelSize, int centreX, int baselineY, Rgb color) {
    const int w = measure(utf8, pixelSize);
    return draw(canvas, utf8, pixelSize, centreX - w / 2, baselineY, color);
}

}  // namespace zk::panels
