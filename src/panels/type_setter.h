#pragma once
// Sets single lines of type onto a RasterCanvas with a FreeType font (DejaVu by default):
// measuring, fitting a line into a width, and drawing at a baseline.

#include <memory>
#include <string>
#include <string_view>

#include "panels/raster_canvas.h"

namespace zk::panels {

class TypeSetter {
public:
    // The bold and regular faces of DejaVu Sans, found through fontconfig.
    static std::string boldFont();
    static std::string regularFont();

    // Null with *error when the font cannot be opened.
    static std::unique_ptr<TypeSetter> open(const std::string& fontPath, std::string* error);
    ~TypeSetter();
    TypeSetter(const TypeSetter&) = delete;
    TypeSetter& operator=(const TypeSetter&) = delete;

    // The advance width of the line in pixels at this pixel size.
    int measure(std::string_view utf8, int pixelSize);
    // The largest size up to maxSize (at least 8) at which the line fits into maxWidth.
    int fitSize(std::string_view utf8, int maxWidth, int maxSize);
    // Draws the line with its left end at x and its baseline at baselineY; the width drawn.
    int draw(RasterCanvas& canvas, std::string_view utf8, int pixelSize, int x, int baselineY, Rgb color);
    // The same, centred on centreX.
    int drawCentred(RasterCanvas& canvas, std::string_view utf8, int pixelSize, int centreX, int baselineY, Rgb color);

private:
    TypeSetter() = default;
    bool setSize(int pixelSize);

    void* library_ = nullptr;  // FT_Library
    void* face_ = nullptr;     // FT_Face
    int size_ = 0;
};

}  // namespace zk::panels
