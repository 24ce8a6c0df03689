// The image reader against OpenCV's imread, which it replaces: the same pixels, BGR and grey,
// for every kind of PNG (colour types, bit depths, palettes with transparency, interlacing,
// gamma and sRGB chunks) and JPEG (colour, grey, progressive, CMYK, each EXIF orientation), and
// a clear error for a missing, empty, foreign, damaged or truncated file; and the synthetic
// sequences' PNG frames and camera-like JPEG compression against imwrite and imencode.

#include <png.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "test_support.h"
#include "vision/image_file.h"
#include "vision/synth/frame_files.h"

namespace zk::vision {
namespace {

namespace fs = std::filesystem;

// A sample value that varies with the position and channel, with runs of equal pixels (as
// pictures have) and all the range of the bit depth.
unsigned sample(int x, int y, int c, int depth) {
    // Dividing x by 3 and y by 2 gives runs three pixels wide and two high. The products are
    // unsigned, so overflow wraps and the value is the same on each run.
    const unsigned h = static_cast<unsigned>((x / 3) * 73856093u ^ (y / 2) * 19349663u ^ (c + 1) * 83492791u);
    // Mixes the high bits into the low ones, then keeps the range of the depth: 0 to 1 for one
    // bit, 0 to 15 for four, 0 to 65535 for sixteen.
    return (h ^ (h >> 13)) % (1u << depth);
}

// The tests fill this in by position, so the order of the fields matters; those left out keep
// their defaults. type is one of libpng's PNG_COLOR_TYPE values and depth counts the bits of one
// channel, or of one palette index.
struct PngKind {
    std::string name;
    int type;
    int depth;
    bool interlaced = false;
    double gamma = 0;  // a gAMA chunk when above 0
    bool srgb = false;
    bool transparency = false;  // tRNS: palette entries or one colour
};

// A PNG of the given kind, written with libpng's full interface (which can write every kind).
bool writePng(const fs::path& file, const PngKind& k, int w, int h) {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns non-zero.
    // The structures and the file are released here and the caller sees false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), k.depth, k.type,
                 k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color palette[256];
    png_byte alphas[256];
    // A palette needs an entry for each index the depth can express: 4 for two bits, 256 for
    // eight. The limit of 8 keeps the count within the arrays.
    const int entries = 1 << std::min(k.depth, 8);
    if (k.type == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < entries; ++i) {
            palette[i] = {static_cast<png_byte>(sample(i, 1, 0, 8)), static_cast<png_byte>(sample(i, 1, 1, 8)),
                          static_cast<png_byte>(sample(i, 1, 2, 8))};
            // The entries cycle through fully transparent, half transparent and opaque, so a
            // reader that blends or drops pixels by alpha would differ from one that ignores it.
            alphas[i] = static_cast<png_byte>(i % 3 == 0 ? 0 : i % 3 == 1 ? 128 : 255);
        }
        png_set_PLTE(png, info, palette, entries);
        if (k.transparency) png_set_tRNS(png, info, alphas, entries, nullptr);
    } else if (k.transparency) {
        png_color_16 colour{};
        // Grey images use the gray member and RGB images the other three, so setting all four
        // serves both.
        colour.red = colour.green = colour.blue = colour.gray = static_cast<png_uint_16>(sample(0, 0, 0, k.depth));
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (k.gamma > 0) png_set_gAMA(png, info, k.gamma);
    if (k.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // This writes the chunks that come before the image data, so the palette, transparency, gamma
    // and sRGB settings must all be made above it.
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // The buffer starts as zeros, which the packed depths rely on: they only OR their bits in.
    std::vector<png_byte> rows(rowBytes * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        png_bytep row = rows.data() + rowBytes * static_cast<std::size_t>(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = sample(x, y, c, k.depth);
                if (k.depth == 16) {
                    // PNG stores 16-bit samples with the high byte first, whatever the byte order
                    // of the machine.
                    row[(x * channels + c) * 2] = static_cast<png_byte>(v >> 8);
                    row[(x * channels + c) * 2 + 1] = static_cast<png_byte>(v);
                } else if (k.depth == 8) {
                    row[x * channels + c] = static_cast<png_byte>(v);
                } else {  // 1, 2 or 4 bits, one channel, packed from the high bits
                    // At two bits a byte holds four pixels: x = 0 is shifted by 6, x = 1 by 4, and
                    // x = 3 by 0. x = 4 begins the next byte at 6 again.
                    const int perByte = 8 / k.depth, shift = 8 - k.depth * (x % perByte + 1);
                    row[x / perByte] = static_cast<png_byte>(row[x / perByte] | (v << shift));
                }
            }
    }
    std::vector<png_bytep> pointers;
    for (int y = 0; y < h; ++y) pointers.push_back(rows.data() + rowBytes * static_cast<std::size_t>(y));
    // Takes the whole image at once and makes the Adam7 passes itself when interlacing is on,
    // which is why all the rows are kept in memory.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may only reach the disk on closing, so a failed close counts as a failed
    // write.
    return std::fclose(f) == 0;
}

// A CMYK JPEG as Adobe's programs write it (libjpeg writes the Adobe marker for CMYK).
bool writeCmykJpeg(const fs::path& file, int w, int h) {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults are chosen from in_color_space, so that must be set first; the quality comes
    // after, or the defaults would replace it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * 4);
    while (info.next_scanline < info.image_height) {
        // The coordinates are divided by 4 before sample divides them again, so the equal blocks
        // are 12 pixels wide and 8 high. Single-pixel noise would compress badly.
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                row[static_cast<std::size_t>(x * 4 + c)] = static_cast<JSAMPLE>(sample(x / 4, static_cast<int>(info.next_scanline) / 4, c, 8));
        JSAMPROW p = row.data();
        // Each call moves next_scanline on by the lines written, and that ends the loop.
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(f) == 0;
}

// Reads in binary mode, so that no byte is translated. A file that cannot be opened gives an empty
// string.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The JPEG with an EXIF block (big- or little-endian TIFF) that gives this orientation.
std::string withExifOrientation(const std::string& jpeg, int orientation, bool bigEndian) {
    // The value 0x0112 becomes the bytes 01 12 in big-endian order and 12 01 in little-endian
    // order.
    auto u16 = [&](unsigned v) {
        return bigEndian ? std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}
                         : std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    };
    auto u32 = [&](unsigned v) { return bigEndian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16); };
    // The length is given explicitly because the header contains a zero byte, at which a plain C
    // string would end.
    std::string tiff = bigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    // The offset of the first directory, counted from the start of the TIFF header: four bytes of
    // signature and these four make 8.
    tiff += u32(8);
    tiff += u16(2);  // two entries: an unrelated one first, then the orientation
    // An entry takes 12 bytes: tag 2, type 2, count 4, value 4. A value of four bytes or fewer,
    // like this text, sits in the entry itself. A reader that looks only at the first entry would
    // miss the orientation.
    tiff += u16(0x010F) + u16(2) + u32(4) + std::string("Cam\0", 4);
    // A 16-bit value occupies the first two of the four value bytes, then padding. Written as one
    // 32-bit number, a big-endian 6 would be 00 00 00 06 and read back as 0.
    tiff += u16(0x0112) + u16(3) + u32(1) + u16(static_cast<unsigned>(orientation)) + u16(0);
    // The offset of the next directory; zero ends the list.
    tiff += u32(0);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker. Here the TIFF part is 38
    // bytes and the Exif prefix 6, which gives 46. JPEG wants it high byte first, even when the
    // TIFF inside is little-endian.
    const unsigned length = static_cast<unsigned>(payload.size() + 2);
    const std::string app1 = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload;
    // The segment goes straight after the two-byte start marker. The rest of the file is
    // unchanged, so the stored pixels are the same for every orientation.
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// The picture of the tests: blocks of colour with a gradient, so that a JPEG's blocks differ.
cv::Mat picture(int w, int h) {
    cv::Mat m(h, w, CV_8UC3);
    // Blue comes in blocks of 12 by 8 pixels, green rises from left to right and red from top to
    // bottom. At a width of 40 green goes from 0 to 248. The two ramps make a turned or mirrored
    // picture differ from the original.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<cv::Vec3b>(y, x) = {static_cast<uchar>(sample(x / 4, y / 4, 0, 8)), static_cast<uchar>(x * 255 / w),
                                     static_cast<uchar>(y * 255 / h)};
    return m;
}

// Reads the file in both colour modes and demands identical results. A failed ASSERT leaves only
// this function, so the calling test goes on to its next file.
void expectSameAsImread(const fs::path& file, const std::string& what) {
    for (const auto& [colour, flag] : {std::pair{ImageColour::Bgr, cv::IMREAD_COLOR}, std::pair{ImageColour::Grey, cv::IMREAD_GRAYSCALE}}) {
        const std::string label = what + (colour == ImageColour::Grey ? " (grey)" : " (BGR)");
        const cv::Mat expected = cv::imread(file.string(), flag);
        ASSERT_FALSE(expected.empty()) << label;
        std::string error;
        const cv::Mat seen = readImageFile(file, colour, &error);
        ASSERT_FALSE(seen.empty()) << label << ": " << error;
        // Type and size are compared first because cv::norm throws when they differ.
        ASSERT_EQ(seen.type(), expected.type()) << label;
        ASSERT_EQ(seen.size(), expected.size()) << label;
        // NORM_INF is the largest difference in any channel of any pixel, so zero means that the
        // images are identical.
        EXPECT_EQ(cv::norm(seen, expected, cv::NORM_INF), 0.0) << label;
    }
}

TEST(ImageFile, EveryKindOfPngGivesThePixelsOfImread) {
    test::TempDir dir;
    const std::vector<PngKind> kinds = {
        {"rgb8", PNG_COLOR_TYPE_RGB, 8},
        {"rgb8 sRGB", PNG_COLOR_TYPE_RGB, 8, false, 0, true},
        {"rgb8 gamma 1.0", PNG_COLOR_TYPE_RGB, 8, false, 1.0},
        {"rgb8 gamma 1/2.2", PNG_COLOR_TYPE_RGB, 8, false, 1 / 2.2},
        {"rgb8 interlaced", PNG_COLOR_TYPE_RGB, 8, true},
        {"rgb8 one transparent colour", PNG_COLOR_TYPE_RGB, 8, false, 0, false, true},
        {"rgba8", PNG_COLOR_TYPE_RGBA, 8},
        {"rgba8 sRGB", PNG_COLOR_TYPE_RGBA, 8, false, 0, true},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16},
        {"rgba16 gamma 1.0", PNG_COLOR_TYPE_RGBA, 16, false, 1.0},
        {"grey8", PNG_COLOR_TYPE_GRAY, 8},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16},
        {"grey4", PNG_COLOR_TYPE_GRAY, 4},
        {"grey1 interlaced", PNG_COLOR_TYPE_GRAY, 1, true},
        {"grey-alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8},
        {"palette8 with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, 0, false, true},
        {"palette2", PNG_COLOR_TYPE_PALETTE, 2},
    };
    for (const auto& k : kinds) {
        // The number in the file name is the position in the vector, found from the address. This
        // works only because k is a reference to the element and not a copy.
        const fs::path file = dir.path() / (std::to_string(&k - kinds.data()) + ".png");
        // A width of 37 is not a multiple of 8, so packed rows end in a partly used byte: at one
        // bit per pixel a row has 5 bytes, with 5 bits used in the last.
        ASSERT_TRUE(writePng(file, k, 37, 23)) << k.name;
        expectSameAsImread(file, k.name);
    }
    // And the shipped reference images (8-bit RGB with an sRGB chunk, and without).
    for (const char* name : {"anatomy_heart.png", "galaxy_solar_system.png", "heart_panel.png"})
        expectSameAsImread(test::sourceDir() / "data/datasets" / name, name);
}

TEST(ImageFile, EveryKindOfJpegAndEachExifOrientationGivesThePixelsOfImread) {
    test::TempDir dir;
    // The sides differ, so a quarter turn that was left out would already show in the size.
    const cv::Mat bgr = picture(40, 24);
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    ASSERT_TRUE(cv::imwrite((dir.path() / "colour.jpg").string(), bgr, {cv::IMWRITE_JPEG_QUALITY, 85}));
    ASSERT_TRUE(cv::imwrite((dir.path() / "grey.jpg").string(), grey));
    ASSERT_TRUE(cv::imwrite((dir.path() / "progressive.jpg").string(), bgr, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
    ASSERT_TRUE(writeCmykJpeg(dir.path() / "cmyk.jpg", 40, 24));
    for (const char* name : {"colour.jpg", "grey.jpg", "progressive.jpg", "cmyk.jpg"}) expectSameAsImread(dir.path() / name, name);

    const std::string colour = bytesOf(dir.path() / "colour.jpg");
    for (bool big : {true, false})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const fs::path file = dir.path() / ("turned" + std::to_string(orientation) + (big ? "mm" : "ii") + ".jpg");
            test::writeFile(file, withExifOrientation(colour, orientation, big));
            expectSameAsImread(file, "EXIF orientation " + std::to_string(orientation) + (big ? " (MM)" : " (II)"));
        }
    // 6: the camera was turned a quarter to the right, so the picture is turned back: it stands
    // upright, and the bottom-left pixel of the stored one is now its top-left.
    std::string error;
    const cv::Mat stored = readImageFile(dir.path() / "colour.jpg", ImageColour::Bgr, &error);
    const cv::Mat turned = readImageFile(dir.path() / "turned6mm.jpg", ImageColour::Bgr, &error);
    // cv::Size takes the width first: the stored picture is 40 by 24, the turned one 24 by 40.
    ASSERT_EQ(turned.size(), cv::Size(stored.rows, stored.cols));
    EXPECT_EQ(turned.at<cv::Vec3b>(0, 0), stored.at<cv::Vec3b>(stored.rows - 1, 0));
    EXPECT_EQ(turned.at<cv::Vec3b>(0, turned.cols - 1), stored.at<cv::Vec3b>(0, 0));
}

TEST(ImageFile, MissingForeignDamagedAndTruncatedFilesAreRefusedWithTheReason) {
    test::TempDir dir;
    const fs::path png = dir.path() / "good.png";
    ASSERT_TRUE(writePng(png, {"rgb8", PNG_COLOR_TYPE_RGB, 8}, 64, 48));
    ASSERT_TRUE(cv::imwrite((dir.path() / "good.jpg").string(), picture(64, 48)));
    const std::string pngBytes = bytesOf(png), jpegBytes = bytesOf(dir.path() / "good.jpg");
    std::string damaged = pngBytes;
    // XOR with a non-zero value is certain to change the byte, whatever it was.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5A);  // inside the image data
    test::writeFile(dir.path() / "empty.png", "");
    test::writeFile(dir.path() / "text.png", "this is not a picture");
    test::writeFile(dir.path() / "damaged.png", damaged);
    test::writeFile(dir.path() / "cut.png", pngBytes.substr(0, pngBytes.size() / 2));
    // The last 12 bytes are the closing IEND chunk: length, type and checksum, without data. The
    // pixels are all there, yet the file must still be refused.
    test::writeFile(dir.path() / "no_end.png", pngBytes.substr(0, pngBytes.size() - 12));
    test::writeFile(dir.path() / "cut.jpg", jpegBytes.substr(0, jpegBytes.size() / 2));
    // A start marker followed at once by an end marker: recognisable as a JPEG, but with no image
    // in it.
    test::writeFile(dir.path() / "header_only.jpg", jpegBytes.substr(0, 2) + std::string("\xFF\xD9", 2));
    // says is the beginning of the expected message. Where it stops at the colon, the detail that
    // follows is left open.
    struct Case {
        const char* file;
        const char* says;
    } cases[] = {{"missing.png", "cannot open the file"},
                 {"empty.png", "neither a PNG nor a JPEG file"},
                 {"text.png", "neither a PNG nor a JPEG file"},
                 {"damaged.png", "a damaged PNG: "},
                 {"cut.png", "a damaged PNG: the file ends before the image does (truncated)"},
                 {"no_end.png", "a damaged PNG: the file ends before the image does (truncated)"},
                 {"cut.jpg", "a damaged JPEG: the file ends before the image does (truncated)"},
                 {"header_only.jpg", "a damaged JPEG: "}};
    for (const auto& c : cases)
        for (ImageColour colour : {ImageColour::Bgr, ImageColour::Grey}) {
            std::string error;
            EXPECT_TRUE(readImageFile(dir.path() / c.file, colour, &error).empty()) << c.file;
            // rfind with position 0 can match only at the very start, so this tests for a prefix.
            EXPECT_EQ(error.rfind(c.says, 0), 0u) << c.file << ": " << error;
        }
    // The good ones read.
    std::string error;
    // The broken files were cut from these two, so reading them shows that the refusals come from
    // the damage. The JPEG is decoded from memory, which covers the second way in.
    EXPECT_EQ(readImageFile(png, ImageColour::Bgr, &error).size(), cv::Size(64, 48)) << error;
    EXPECT_EQ(decodeImage(jpegBytes, ImageColour::Grey, &error).size(), cv::Size(64, 48)) << error;
}

TEST(SynthFrameFiles, PngFramesAndTheJpegRoundTripGiveThePixelsOfOpenCVsCodecs) {
    test::TempDir dir;
    const cv::Mat bgr = picture(64, 40);
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    for (const cv::Mat& image : {bgr, grey}) {
        std::string error;
        ASSERT_TRUE(synth::writePngFile(dir.path() / "frame.png", image, &error)) << error;
        // IMREAD_UNCHANGED keeps the single channel of the grey frame; the default mode would turn
        // it into three and the type check would fail.
        const cv::Mat back = cv::imread((dir.path() / "frame.png").string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.type(), image.type());
        EXPECT_EQ(cv::norm(back, image, cv::NORM_INF), 0.0);
    }
    std::string error;
    // The parent folders do not exist, so the writer has to report the failure and not create
    // them.
    EXPECT_FALSE(synth::writePngFile(dir.path() / "no/such/folder/frame.png", bgr, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    for (int quality : {55, 75, 92}) {
        std::vector<unsigned char> jpeg;
        ASSERT_TRUE(cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, quality}));
        const cv::Mat expected = cv::imdecode(jpeg, cv::IMREAD_COLOR);
        // Both sides start from the same pixels and quality, so an exact match below requires the
        // compression settings to agree with those of imencode as well.
        const cv::Mat seen = synth::jpegRoundTrip(bgr, quality);
        ASSERT_EQ(seen.size(), expected.size()) << quality;
        EXPECT_EQ(cv::norm(seen, expected, cv::NORM_INF), 0.0) << quality;
        // Without this, a picture that survived compression unchanged would let a jpegRoundTrip
        // that merely returned its input pass.
        EXPECT_GT(cv::norm(seen, bgr, cv::NORM_INF), 0.0) << "a JPEG loses something";
    }
}

}  // namespace
}  // namespace zk::vision
