/*
 * Turns the bytes of a PNG or JPEG into an 8-bit matrix, choosing the decoder by the leading bytes
 * and not by a file name. Each decoder drives its C library, whose error callbacks store a message
 * and jump back to a setjmp point that frees the library's state and returns false. The caller
 * then turns the stored message into the error text and returns an empty matrix, so a partly
 * filled picture is never handed out. JPEGs take two further steps after decoding: four-channel
 * pixels are converted, then the EXIF orientation is applied.
 */
#include "vision/image_file.h"

#include <png.h>
// jpeglib.h needs stdio.h first; jerror.h names the library's warnings.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

namespace zk::vision {

namespace {

// Both decoders check this limit before they allocate pixels, which caps a three-channel picture
// at 16384 x 16384 x 3, about 805 million bytes.
constexpr unsigned kMaxSide = 16384;

// Why a decode failed, written by the libraries' error callbacks (no allocation there).
struct Failure {
    // libjpeg's format_message writes up to JMSG_LENGTH_MAX characters without being told the
    // size, so the buffer must be at least that long.
    char message[JMSG_LENGTH_MAX > 200 ? JMSG_LENGTH_MAX : 200] = {};
    void set(const char* text) { std::snprintf(message, sizeof message, "%s", text ? text : "unknown error"); }
};

// ---- PNG

struct PngInput {
    const unsigned char* data;
    std::size_t size;
    std::size_t at;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t n) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    // at never passes size, so the subtraction cannot wrap around. png_error does not return, so
    // the copy runs only when all n bytes are there.
    if (n > in->size - in->at) png_error(png, "the file ends before the image does (truncated)");
    std::memcpy(out, in->data + in->at, n);
    in->at += n;
}

// libpng requires its error handler not to return, hence the jump back into decodePng once the
// message is stored.
void pngFailed(png_structp png, png_const_charp message) {
    static_cast<Failure*>(png_get_error_ptr(png))->set(message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// The libpng calls of one decode, with the transformations OpenCV's PNG reader asks for (so the
// pixels, grey ones included, are the same). Nothing with a destructor lives in this frame
// between setjmp and the end, so libpng's longjmp on an error skips nothing.
bool decodePng(PngInput& in, ImageColour colour, cv::Mat& out, Failure& why) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &why, pngFailed, pngWarning);
    if (!png) {
        why.set("libpng cannot start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        why.set("libpng cannot start");
        return false;
    }
    // An error in any later libpng call lands here with the message already set by pngFailed. Both
    // structures exist by this point, so both are freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &in, readPngBytes);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        std::snprintf(why.message, sizeof why.message, "PNG size %ux%u is out of range", static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (depth == 16) png_set_strip_16(png);
    png_set_strip_alpha(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Grey output gives red 0.299 and green 0.587 and leaves blue the remainder; the argument 1
    // makes libpng convert coloured pixels without an error or warning. A palette type carries the
    // colour bit too, so for BGR output it takes the same branch as true colour.
    if (colour == ImageColour::Grey)
        png_set_rgb_to_gray(png, 1, 0.299, 0.587);
    else if (type & PNG_COLOR_MASK_COLOR)
        png_set_bgr(png);
    else
        png_set_gray_to_rgb(png);
    // Has to be asked for before png_read_update_info. It returns 7 passes for an interlaced
    // picture and 1 otherwise.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = colour == ImageColour::Grey ? 1 : 3;
    // png_read_row writes this many bytes into a matrix row, so any other layout would overrun or
    // underfill it. A BGR picture 100 pixels wide must give 300.
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * channels) {
        why.set("the PNG's pixels cannot be read as 8-bit BGR or grey");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // An exception from the allocation is caught here so that the libpng structures are freed
    // before leaving.
    try {
        out.create(static_cast<int>(height), static_cast<int>(width), channels == 1 ? CV_8UC1 : CV_8UC3);
    } catch (...) {
        why.set("out of memory");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Row by row, pass by pass: an interlaced image's passes fill in the same rows.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out.ptr(static_cast<int>(y)), nullptr);
    // Reads on to the closing chunk, so a file cut off after its last pixel row still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG

struct JpegFailure {
    // Must stay the first member: the callbacks receive only a pointer to the manager and cast it
    // back to the whole JpegFailure.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    Failure why;
    bool truncated;
};

void jpegFailed(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->why.message);
    std::longjmp(failure->jump, 1);
}

// libjpeg carries on over the end of a cut-off file with grey rows; that is a damaged file here.
void jpegWarning(j_common_ptr info, int level) {
    // A negative level means a warning, and the others are dropped silently. This only raises a
    // flag, which decodeJpeg checks between rows, because the library expects this callback to
    // return.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegFailure*>(info->err)->truncated = true;
}

std::uint32_t exifNumber(const unsigned char* p, int bytes, bool bigEndian) {
    std::uint32_t v = 0;
    // The loop goes from the most significant byte down, reading from the far end when the order
    // is little-endian: 01 12 in big-endian and 12 01 in little-endian both give 0x0112.
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[bigEndian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return v;
}

// The orientation (1..8, TIFF's numbering) an EXIF block in an APP1 marker gives; 1 without one.
int exifOrientation(jpeg_saved_marker_ptr marker) {
    for (; marker; marker = marker->next) {
        // 14 bytes are the 6 of the Exif signature plus the 8 of the TIFF header, so the fixed
        // reads below stay inside the marker.
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 14) continue;
        const unsigned char* exif = marker->data;
        if (std::memcmp(exif, "Exif\0\0", 6) != 0) continue;
        const unsigned char* tiff = exif + 6;
        // Offsets in the block count from the TIFF header, so the size is measured from there as
        // well.
        const std::size_t size = marker->data_length - 6;
        bool big;
        if (std::memcmp(tiff, "MM\0*", 4) == 0)
            big = true;
        else if (std::memcmp(tiff, "II*\0", 4) == 0)
            big = false;
        else
            continue;
        const std::uint32_t ifd = exifNumber(tiff + 4, 4, big);
        // Testing the offset first keeps the subtraction from wrapping, and the second test leaves
        // room for the two-byte entry count.
        if (ifd > size || size - ifd < 2) continue;
        const std::uint32_t entries = exifNumber(tiff + ifd, 2, big);
        for (std::uint32_t i = 0; i < entries; ++i) {
            // Entries take 12 bytes each and follow the count: with the directory at offset 8,
            // they start at 10, 22, 34. The count comes from the file, so every entry is checked
            // against the size before it is read.
            const std::size_t at = ifd + 2 + std::size_t(i) * 12;
            if (at + 12 > size) break;
            if (exifNumber(tiff + at, 2, big) != 0x0112) continue;  // Orientation, a SHORT
            // The value sits after the tag (2 bytes), the type (2) and the count (4). Anything
            // outside 1 to 8 is treated as upright.
            const std::uint32_t value = exifNumber(tiff + at + 8, 2, big);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

// The libjpeg calls of one decode, asking for what OpenCV's JPEG reader asks for: BGR or grey
// straight from libjpeg, CMYK (4 channels) for the caller to convert. Nothing with a destructor
// lives in this frame between setjmp and the end.
bool decodeJpeg(std::string_view bytes, ImageColour colour, cv::Mat& out, int& orientation, JpegFailure& failure) {
    jpeg_decompress_struct info{};
    // jpeg_std_error fills in the whole table of callbacks, so the two replacements have to be set
    // after it.
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.emit_message = jpegWarning;
    failure.truncated = false;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    // Without this request ahead of jpeg_read_header, the library would discard the APP1 markers
    // and the orientation would come out as 1.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&info, TRUE);
    orientation = exifOrientation(info.marker_list);
    // libjpeg can deliver four-component files as CMYK but not as BGR or grey, so the requested
    // colour is left to fromCmyk.
    const bool cmyk = info.num_components == 4;
    if (cmyk)
        info.out_color_space = JCS_CMYK;
    else
        info.out_color_space = colour == ImageColour::Grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxSide || info.image_height > kMaxSide) {
        std::snprintf(failure.why.message, sizeof failure.why.message, "JPEG size %ux%u is out of range", info.image_width,
                      info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    try {
        out.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width),
                   CV_MAKETYPE(CV_8U, info.output_components));
    } catch (...) {
        failure.why.set("out of memory");
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Rows are decoded straight into the matrix. The loop ends at the first sign of truncation
    // instead of filling the rest with made-up rows.
    while (info.output_scanline < info.output_height && !failure.truncated) {
        JSAMPROW row = out.ptr(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    if (failure.truncated) {
        failure.why.set("the file ends before the image does (truncated)");
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// CMYK as libjpeg gives it for the usual (Adobe, inverted) files, into BGR or grey, as OpenCV
// converts it.
cv::Mat fromCmyk(const cv::Mat& cmyk, ImageColour colour) {
    cv::Mat out(cmyk.rows, cmyk.cols, colour == ImageColour::Grey ? CV_8UC1 : CV_8UC3);
    for (int y = 0; y < cmyk.rows; ++y) {
        const unsigned char* p = cmyk.ptr(y);
        unsigned char* q = out.ptr(y);
        for (int x = 0; x < cmyk.cols; ++x, p += 4) {
            const int k = p[3];
            // The inks are stored inverted, so 255 means none and the channel equals k. With k =
            // 200 and p[0] = 155, the part removed is 100 * 200 >> 8 = 78, which leaves r = 122.
            const int r = k - ((255 - p[0]) * k >> 8), g = k - ((255 - p[1]) * k >> 8), b = k - ((255 - p[2]) * k >> 8);
            // The three grey weights add up to 16384, which is 1 << 14, so equal channels keep
            // their value and the result stays within 255.
            if (colour == ImageColour::Grey) {
                // BT.601 weights in 14-bit fixed point, rounded.
                *q++ = static_cast<unsigned char>((b * 1868 + g * 9617 + r * 4899 + (1 << 13)) >> 14);
            } else {
                *q++ = static_cast<unsigned char>(b);
                *q++ = static_cast<unsigned char>(g);
                *q++ = static_cast<unsigned char>(r);
            }
        }
    }
    return out;
}

// Turns the decoded pixels upright as the EXIF orientation says.
void applyOrientation(cv::Mat& image, int orientation) {
    // Flip code 1 mirrors left to right, 0 top to bottom, and -1 does both. Orientations 5 to 8
    // transpose first, which swaps width and height.
    switch (orientation) {
        case 2: cv::flip(image, image, 1); break;
        case 3: cv::flip(image, image, -1); break;
        case 4: cv::flip(image, image, 0); break;
        case 5: cv::transpose(image, image); break;
        // Transposing and then mirroring left to right is a quarter turn clockwise; a 400 x 300
        // picture becomes 300 wide and 400 high.
        case 6: cv::transpose(image, image); cv::flip(image, image, 1); break;
        case 7: cv::transpose(image, image); cv::flip(image, image, -1); break;
        case 8: cv::transpose(image, image); cv::flip(image, image, 0); break;
        default: break;
    }
}

// substr shortens itself to what is there, so input of fewer than 8 bytes simply compares unequal.
bool isPng(std::string_view bytes) { return bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8); }

bool isJpeg(std::string_view bytes) {
    // The casts matter where char is signed: a byte 0xFF would otherwise be -1 and never equal
    // 0xFF.
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8 &&
           static_cast<unsigned char>(bytes[2]) == 0xFF;
}

}  // namespace

cv::Mat decodeImage(std::string_view bytes, ImageColour colour, std::string* error) {
    cv::Mat image;
    if (isPng(bytes)) {
        PngInput in{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
        Failure why;
        if (!decodePng(in, colour, image, why)) {
            if (error) *error = std::string("a damaged PNG: ") + why.message;
            return {};
        }
        return image;
    }
    if (isJpeg(bytes)) {
        JpegFailure failure{};
        int orientation = 1;
        if (!decodeJpeg(bytes, colour, image, orientation, failure)) {
            if (error) *error = std::string("a damaged JPEG: ") + failure.why.message;
            return {};
        }
        // Only the CMYK path yields four channels, so the channel count is enough to recognise it.
        if (image.channels() == 4) image = fromCmyk(image, colour);
        applyOrientation(image, orientation);
        return image;
    }
    if (error) *error = "neither a PNG nor a JPEG file";
    return {};
}

cv::Mat readImageFile(const std::filesystem::path& file, ImageColour colour, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open the file";
        return {};
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = "cannot read the file";
        return {};
    }
    return decodeImage(bytes, colour, error);
}

}  // namespace zk::vision
