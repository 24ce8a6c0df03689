// JPEG reading and writing for Texture with libjpeg (libjpeg-turbo), and the area-averaging
// scale used for pictures picked from the gallery.

#include "platform/render/texture.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace zk::render {

namespace {

// The manager must stay the first member: libjpeg hands back only a pointer to it, and jpegFailed
// casts that pointer to the whole struct to reach the jump target and the message.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's own error_exit, which would end the process. It must not return, so it
// formats the text while info is still alive and jumps to the setjmp of the running decode or
// encode.
void jpegFailed(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Drops warnings and trace messages instead of printing them. Damage that libjpeg only warns about
// therefore does not stop a decode; only real errors reach jpegFailed.
void jpegQuiet(j_common_ptr, int) {}

// The libjpeg calls of one decode; nothing with a destructor lives in this frame between
// setjmp and the end, so libjpeg's longjmp on an error skips nothing.
bool decodeJpeg(std::string_view bytes, Texture& out, std::vector<std::uint8_t>& pixels, std::string& why) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    error.manager.emit_message = jpegQuiet;
    // Set before jpeg_create_decompress, because that call can already fail. As info starts
    // zeroed, destroying it is allowed even if creation did not get far.
    if (setjmp(error.jump)) {
        why = error.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Belongs between the header, which fills in the defaults, and jpeg_start_decompress, which
    // acts on them. Grey and YCbCr pictures then come out as three bytes a pixel; a CMYK one ends
    // in jpegFailed, since libjpeg has no such conversion.
    info.out_color_space = JCS_RGB;
    constexpr JDIMENSION kMaxSide = 16384;
    // Checked before the pixel buffer is sized: at the limit of 16384 a side the RGB rows take 768
    // MiB.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxSide || info.image_height > kMaxSide) {
        std::snprintf(error.message, sizeof error.message, "JPEG size %ux%u is out of range", info.image_width, info.image_height);
        why = error.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
    pixels.resize(stride * info.output_height);
    // libjpeg advances output_scanline with the rows it delivers, so it serves as both loop
    // counter and row index. All rows must be read before jpeg_finish_decompress, which treats an
    // early call as an error.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Feeds the texture to libjpeg row by row, with the same setjmp arrangement as decodeJpeg. The
// pixel buffer must already match width, height and format. After success buffer holds size bytes
// from malloc, and the caller has to free them.
bool encodeJpegRows(const Texture& t, int quality, unsigned char*& buffer, unsigned long& size, std::string& why) {
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    error.manager.emit_message = jpegQuiet;
    if (setjmp(error.jump)) {
        why = error.message;
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // With buffer null and size 0, libjpeg allocates the output itself and enlarges it as needed;
    // the final pointer and size are stored by jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(t.width);
    info.image_height = static_cast<JDIMENSION>(t.height);
    info.input_components = t.channels();
    // JCS_EXT_RGBA is a libjpeg-turbo extension that reads four bytes a pixel and ignores the
    // fourth, so RGBA8 rows go in without a copy and alpha is lost.
    info.in_color_space = t.format == Texture::Format::RGB8 ? JCS_RGB : JCS_EXT_RGBA;
    // Needs in_color_space to be set already, and resets the other parameters, so the quality has
    // to come after it.
    jpeg_set_defaults(&info);
    // Quality 0 becomes 1 and 250 becomes 100. TRUE limits the quantization values to what
    // baseline JPEG readers accept.
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(t.width) * t.channels();
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(t.pixels.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

// The RGB rows go into a separate vector, and rgb only carries the size out of decodeJpeg; both
// live here, outside the frame that longjmp may leave.
std::optional<Texture> Texture::loadJpeg(std::string_view bytes, std::string* error) {
    Texture rgb;
    rgb.format = Format::RGB8;
    std::vector<std::uint8_t> pixels;
    std::string why;
    if (!decodeJpeg(bytes, rgb, pixels, why)) {
        if (error) *error = "not a readable JPEG: " + why;
        return std::nullopt;
    }
    // RGBA8, as every decoded picture is.
    Texture t;
    t.width = rgb.width;
    t.height = rgb.height;
    t.pixels.resize(static_cast<std::size_t>(t.width) * t.height * 4);
    // The two indexes move in step, three bytes in and four out: the second pixel goes from bytes
    // 3..5 to bytes 4..6, and byte 7 becomes opaque alpha.
    for (std::size_t i = 0, j = 0; i < pixels.size(); i += 3, j += 4) {
        t.pixels[j] = pixels[i];
        t.pixels[j + 1] = pixels[i + 1];
        t.pixels[j + 2] = pixels[i + 2];
        t.pixels[j + 3] = 255;
    }
    return t;
}

// Chooses the decoder by the first bytes, not by a file name or type. The size test comes first
// because indexing a string_view is unchecked, whereas substr simply gives a shorter view that
// compares unequal.
std::optional<Texture> Texture::loadImage(std::string_view bytes, std::string* error) {
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8 &&
        static_cast<unsigned char>(bytes[2]) == 0xFF)
        return loadJpeg(bytes, error);
    if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return loadPng(bytes, error);
    if (error) *error = "not a PNG or JPEG picture";
    return std::nullopt;
}

std::vector<std::uint8_t> Texture::encodeJpeg(int quality, std::string* error) const {
    // encodeJpegRows computes row pointers from width and format, so a buffer of any other length
    // is refused before libjpeg starts.
    if (empty() || pixels.size() != static_cast<std::size_t>(width) * height * channels()) {
        if (error) *error = "texture has no pixels or a wrong pixel count";
        return {};
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::string why;
    const bool ok = encodeJpegRows(*this, quality, buffer, size, why);
    std::vector<std::uint8_t> out;
    // The bytes are copied while the malloc buffer still exists; on failure out stays empty, which
    // is what tells the caller.
    if (ok) out.assign(buffer, buffer + size);
    std::free(buffer);
    if (!ok && error) *error = "JPEG encoding failed: " + why;
    return out;
}

// Shrinks so that the longer side becomes maxSide and the proportions stay. A picture that already
// fits, an empty one or a maxSide of 0 or less gives an unchanged copy; nothing is ever enlarged.
Texture Texture::scaledToFit(int maxSide) const {
    if (maxSide <= 0 || std::max(width, height) <= maxSide || empty()) return *this;
    const double k = static_cast<double>(maxSide) / std::max(width, height);
    Texture out;
    out.format = format;
    out.smooth = smooth;
    // Adding 0.5 rounds to nearest: 4000 x 3000 with maxSide 1000 has k = 0.25 and gives 1000 x
    // 750. The lower bound matters for thin pictures: 10000 x 3 at maxSide 100 would round to a
    // height of 0 and gets 1.
    out.width = std::clamp(static_cast<int>(width * k + 0.5), 1, maxSide);
    out.height = std::clamp(static_cast<int>(height * k + 0.5), 1, maxSide);
    const int c = channels();
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * c);
    // Each output pixel is the average of the source pixels its area covers.
    for (int y = 0; y < out.height; ++y) {
        // Each range ends where the next begins, so no source row is skipped or counted twice: 10
        // rows into 4 gives 0-2, 2-5, 5-7 and 7-10, ends excluded. The products are formed in long
        // long so that large sides cannot overflow int.
        const int y0 = static_cast<int>(static_cast<long long>(y) * height / out.height);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * height / out.height));
        for (int x = 0; x < out.width; ++x) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * width / out.width);
            // Taking at least x0 + 1 keeps the range from being empty, so the division by n below
            // cannot be by zero.
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * width / out.width));
            unsigned long sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(sy) * width + sx) * c;
                    for (int i = 0; i < c; ++i) sum[i] += p[i];
                }
            const unsigned long n = static_cast<unsigned long>(y1 - y0) * static_cast<unsigned long>(x1 - x0);
            std::uint8_t* q = out.pixels.data() + (static_cast<std::size_t>(y) * out.width + x) * c;
            // Adding n / 2 rounds to nearest instead of down: a sum of 10 over 4 pixels gives (10
            // + 2) / 4 = 3. The result cannot pass 255, so the cast loses nothing.
            for (int i = 0; i < c; ++i) q[i] = static_cast<std::uint8_t>((sum[i] + n / 2) / n);
        }
    }
    return out;
}

}  // namespace zk::render
