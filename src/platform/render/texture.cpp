/*
 * Turns PNG bytes into RGBA8 pixels and Texture pixels back into PNG bytes, in memory or through
 * files. Reading uses libpng's simplified interface, while writing uses the row interface, whose
 * errors come back by longjmp into writePng and leave it as a bool and a text. The file functions
 * are thin layers over the memory ones, and each failure reaches the caller as an empty result,
 * with a message if a string was passed for it. A separate reader walks the chunks of a PNG to
 * find its resolution without decoding any pixels.
 */
#include "platform/render/texture.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <fstream>
#include <iterator>

namespace zk::render {

// There is no range check: x must lie in 0..width-1 and y in 0..height-1, and pixels must hold the
// full image. In an RGB8 texture 10 wide, (2, 1) starts at byte (1 * 10 + 2) * 3 = 36.
glm::u8vec4 Texture::pixel(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * channels();
    if (format == Format::RGB8) return {pixels[i], pixels[i + 1], pixels[i + 2], 255};
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

Texture Texture::filled(int width, int height, glm::u8vec4 color) {
    Texture t;
    t.width = width;
    t.height = height;
    // Four bytes a pixel match the RGBA8 format that a new Texture starts with.
    t.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < t.pixels.size(); i += 4) {
        t.pixels[i] = color.r;
        t.pixels[i + 1] = color.g;
        t.pixels[i + 2] = color.b;
        t.pixels[i + 3] = color.a;
    }
    return t;
}

std::optional<Texture> Texture::loadPng(std::string_view bytes, std::string* error) {
    // libpng's simplified API keeps its longjmp error handling to itself.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // On failure libpng has already released what it held, so only the message is left to pick up.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        if (error) *error = std::string("not a readable PNG: ") + image.message;
        return std::nullopt;
    }
    // The limit is checked on the header alone, before pixel memory is reserved. At 16384 x 16384
    // the RGBA image takes 1 GiB, which still fits the 32-bit arithmetic of PNG_IMAGE_SIZE.
    constexpr png_uint_32 kMaxSide = 16384;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        if (error) *error = "PNG size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                            " is out of range";
        // A successful begin leaves a reader open inside image, so giving up before the finish
        // must release it.
        png_image_free(&image);
        return std::nullopt;
    }
    // Must be set before PNG_IMAGE_SIZE and the finishing read, as both take the pixel layout from
    // it; libpng converts whatever the file holds.
    image.format = PNG_FORMAT_RGBA;
    Texture t;
    t.width = static_cast<int>(image.width);
    t.height = static_cast<int>(image.height);
    t.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for rows without padding, top row first, which is the layout pixel()
    // counts on.
    if (!png_image_finish_read(&image, nullptr, t.pixels.data(), 0, nullptr)) {
        if (error) *error = std::string("PNG data is damaged: ") + image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    return t;
}

std::optional<Texture> Texture::loadPngFile(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path.string();
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The reason is gathered apart from the caller's string, so that the path can be put in front
    // of it and a null error needs no special case.
    std::string why;
    auto t = loadPng(bytes, &why);
    if (!t && error) *error = path.string() + ": " + why;
    return t;
}

namespace {

// Where libpng's write callback appends; a failed allocation is reported through libpng.
struct PngSink {
    std::vector<std::uint8_t>* out;
};

void appendPng(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        sink->out->insert(sink->out->end(), data, data + size);
    } catch (...) {
        png_error(png, "out of memory");
    }
}

void flushNothing(png_structp) {}

// libpng requires that an error handler does not return. The text goes first into the string given
// to png_create_write_struct, then control jumps to the setjmp in writePng, which returns false
// with that text in place.
void pngFailed(png_structp png, png_const_charp message) {
    auto* why = static_cast<std::string*>(png_get_error_ptr(png));
    if (why) *why = message ? message : "unknown error";
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// The libpng calls of one encode. No C++ object with a destructor lives in this frame
// between setjmp and the end, so libpng's longjmp on an error skips nothing.
bool writePng(const Texture& t, const PngOptions& options, std::vector<std::uint8_t>& out, std::string& why) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, pngFailed, pngWarning);
    if (!png) {
        why = "libpng cannot start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        why = "libpng cannot start";
        return false;
    }
    PngSink sink{&out};
    // Returns 0 when first passed and 1 when pngFailed jumps here. Both png and info are set
    // before this point and not changed after it, so their values are still good for the clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, appendPng, flushNothing);
    // Out-of-range levels are pulled in: 15 becomes 9, and -5 becomes -1, which like any negative
    // level means 6.
    const int level = std::clamp(options.compressionLevel, -1, 9);
    png_set_compression_level(png, level < 0 ? 6 : level);
    // The quickest levels are mostly spent filtering; one cheap filter keeps them quick.
    if (level >= 0 && level <= 2) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(t.width), static_cast<png_uint_32>(t.height), 8,
                 t.format == Texture::Format::RGB8 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // The resolution has to be set before png_write_info, which writes the chunks that precede the
    // pixels. With 0 no pHYs chunk is written, and pngPixelsPerMetre finds nothing in the result.
    if (options.pixelsPerMetre > 0)
        png_set_pHYs(png, info, options.pixelsPerMetre, options.pixelsPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // Rows lie back to back: an RGB8 texture 5 wide has a stride of 15 bytes, so row 2 starts at
    // byte 30.
    const std::size_t stride = static_cast<std::size_t>(t.width) * t.channels();
    for (int y = 0; y < t.height; ++y)
        png_write_row(png, const_cast<png_bytep>(t.pixels.data() + static_cast<std::size_t>(y) * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> Texture::encodePng(std::string* error) const { return encodePng(PngOptions{}, error); }

std::vector<std::uint8_t> Texture::encodePng(const PngOptions& options, std::string* error) const {
    // writePng trusts width, height and format when it computes row pointers, so the buffer must
    // match them exactly: a 4 x 2 RGB8 texture needs 24 bytes.
    if (empty() || pixels.size() != static_cast<std::size_t>(width) * height * channels()) {
        if (error) *error = "texture has no pixels or a wrong pixel count";
        return {};
    }
    std::vector<std::uint8_t> out;
    // Compressed pixels are seldom larger than a quarter of the raw ones: one reservation
    // spares most of the regrowth.
    out.reserve(pixels.size() / 4 + 1024);
    std::string why;
    // On failure out may hold the start of a PNG; it is dropped, so an empty vector is the sign of
    // failure that savePng tests.
    if (!writePng(*this, options, out, why)) {
        if (error) *error = "PNG encoding failed: " + why;
        return {};
    }
    return out;
}

// Steps from chunk to chunk and gives the value only if it is in metres and equal on both axes. An
// IHDR of 13 data bytes at offset 8 puts the next chunk at 8 + 12 + 13 = 33. CRCs are not checked.
std::optional<std::uint32_t> pngPixelsPerMetre(std::string_view bytes) {
    // The chunks after the 8-byte signature: length, type, data, CRC.
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.substr(0, 8) != kSignature) return std::nullopt;
    // Reads a big-endian number. Going through unsigned char keeps bytes from 0x80 up from being
    // sign-extended where char is signed. The caller makes sure that at + 3 is inside bytes.
    auto be32 = [&](std::size_t at) {
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
    };
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = be32(at);
        const std::string_view type = bytes.substr(at + 4, 4);
        // The loop condition guarantees at + 12 <= size, so the subtraction cannot wrap; past this
        // test the chunk's data and CRC lie wholly inside bytes.
        if (length > bytes.size() - at - 12) return std::nullopt;
        if (type == "pHYs") {
            if (length != 9 || bytes[at + 16] != 1) return std::nullopt;  // unit 1: metre
            const std::uint32_t x = be32(at + 8), y = be32(at + 12);
            if (x != y) return std::nullopt;
            return x;
        }
        if (type == "IDAT" || type == "IEND") return std::nullopt;  // pHYs comes before the image data
        at += 12 + length;
    }
    return std::nullopt;
}

bool Texture::savePng(const std::filesystem::path& path, std::string* error) const {
    // Encoding comes before the file is opened, so a texture that cannot be encoded leaves an
    // existing file untouched.
    auto bytes = encodePng(error);
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One test covers opening, writing and flushing, because a stream that failed earlier stays
    // failed.
    if (!out.flush()) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace zk::render
