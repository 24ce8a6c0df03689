/*
 * Writes images as PNG and passes them through an in-memory JPEG, using the C libraries directly.
 * Both libraries report errors by a callback that must not return, so each encoder sits in a small
 * function that sets a jump point, and the callback jumps back there to release the library's
 * structures. The file handle, the message and the JPEG buffer belong to the outer functions,
 * which release them whether or not the encoder succeeded.
 */
#include "vision/synth/frame_files.h"

#include <png.h>
// jpeglib.h needs stdio.h first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <string_view>

#include "vision/image_file.h"

namespace zk::vision::synth {

namespace {

// Held by the caller of writeRows, so the text outlives the jump out of libpng.
struct Why {
    char message[JMSG_LENGTH_MAX > 200 ? JMSG_LENGTH_MAX : 200] = {};
};

// Saves the message before jumping, since libpng may not keep it. Returning instead would break
// libpng's contract for error handlers.
void pngFailed(png_structp png, png_const_charp message) {
    std::snprintf(static_cast<Why*>(png_get_error_ptr(png))->message, sizeof(Why::message), "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// The libpng calls of one write; nothing with a destructor lives in this frame between setjmp
// and the end.
bool writeRows(std::FILE* f, const cv::Mat& image, Why& why) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, pngFailed, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers both failures: a null png leaves info null too, and the destroy call accepts a null
    // png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(why.message, sizeof why.message, "libpng cannot start");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    // Level 1 trades file size for speed; the pixels are lossless at any level.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.cols), static_cast<png_uint_32>(image.rows), 8,
                 image.channels() == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // OpenCV stores BGR while PNG stores RGB, so libpng swaps the channels as the rows go out.
    if (image.channels() == 3) png_set_bgr(png);
    for (int y = 0; y < image.rows; ++y) png_write_row(png, image.ptr(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// The cast works because the manager is the first member of JpegFailure.
void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }

bool encodeJpeg(const cv::Mat& bgr, int quality, unsigned char*& buffer, unsigned long& size) {
    // Zeroed so that the destroy call after a jump finds no memory manager if creation itself
    // failed.
    jpeg_compress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // With a null buffer libjpeg allocates one with malloc and grows it as needed, which is why
    // jpegRoundTrip releases it with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(bgr.cols);
    info.image_height = static_cast<JDIMENSION>(bgr.rows);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bgr.ptr(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool writePngFile(const std::filesystem::path& file, const cv::Mat& image, std::string* error) {
    if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3)) {
        if (error) *error = "only 8-bit BGR or grey images are written as PNG";
        return false;
    }
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write " + file.string();
        return false;
    }
    Why why;
    const bool written = writeRows(f, image, why);
    // Buffered data may reach the disk only here, so a full disk can show up as a failed close
    // after a successful write.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        if (error) *error = "cannot write " + file.string() + (written ? std::string() : std::string(": ") + why.message);
        return false;
    }
    return true;
}

cv::Mat jpegRoundTrip(const cv::Mat& bgr, int quality) {
    if (bgr.empty() || bgr.type() != CV_8UC3) return {};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool encoded = encodeJpeg(bgr, quality, buffer, size);
    cv::Mat out;
    if (encoded) out = decodeImage(std::string_view(reinterpret_cast<const char*>(buffer), size), ImageColour::Bgr, nullptr);
    std::free(buffer);
    return out;
}

}  // namespace zk::vision::synth
