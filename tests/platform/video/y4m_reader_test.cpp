// y4m files are read without FFmpeg: the pixels, times, seeks and ends are those the FFmpeg
// path (the media module, libswscale) gives for the same file, and a damaged file is refused
// with a clear line.

#include "platform/video/y4m_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "clip_fixture.h"
#include "platform/files/install_layout.h"
#include "platform/video/media_module_loader.h"
#include "support/test_support.h"

namespace zk::test {
namespace {

using media::MediaDecoder;
using media::PixelFormat;
using media::VideoFrame;

namespace fs = std::filesystem;

// Bypasses MediaDecoder::open, so a layout the reader does not take shows up as null instead of
// being passed on to FFmpeg. The std::move is needed because a member of a local object is not
// moved implicitly on return.
std::unique_ptr<media::DecoderBackend> openNatively(const fs::path& file, PixelFormat format, std::string* error) {
    auto opened = media::Y4mReader::open(file.string(), file.string(), format, error);
    return std::move(opened.reader);
}

// Asks the module directly, since MediaDecoder::open would read these files natively and the
// comparison would set the reader against itself. Without the module this gives null, and the
// comparing tests fail rather than skip.
std::unique_ptr<media::DecoderBackend> openWithFfmpeg(const fs::path& file, PixelFormat format, std::string* error) {
    const MediaModule* module = MediaModule::find(error);
    if (!module) return nullptr;
    return module->openDecoder(file.string(), format, MediaDecoder::Options{}, error);
}

struct Difference {
    int largest = 0;        // of one channel of one pixel
    double mean = 0;        // over all channels of all pixels
    double beyondOne = 0;   // the share of channel values that differ by more than one level
};

// How far two frames of the same size and format are apart.
Difference differenceOf(const VideoFrame& a, const VideoFrame& b) {
    // EXPECT and not ASSERT: a fatal assertion returns void, which a function with a result cannot
    // do. A size mismatch is recorded here, and the loop then stays within the shorter buffer.
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.pixels.size(), b.pixels.size());
    Difference d;
    const std::size_t n = std::min(a.pixels.size(), b.pixels.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int e = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        d.largest = std::max(d.largest, e);
        d.mean += e;
        // The comparison adds 1 or 0. Values 98 and 100 differ by 2 and are counted; 98 and 99 add
        // to the mean only.
        d.beyondOne += e > 1;
    }
    // Until here both fields hold sums. The comma keeps both divisions under the one condition, so
    // two empty frames leave zeros instead of dividing by zero.
    if (n) d.mean /= double(n), d.beyondOne /= double(n);
    return d;
}

// The reader repeats libswscale's arithmetic, so the pixels are the same.
void expectSamePixels(const VideoFrame& a, const VideoFrame& b) {
    // Only the largest difference decides, with no tolerance. The mean and the share are printed
    // to tell a slight rounding difference from a picture that is wrong throughout.
    const Difference d = differenceOf(a, b);
    EXPECT_EQ(d.largest, 0) << "frame " << a.index << ": mean " << d.mean << ", beyond one level " << d.beyondOne;
}

// Decodes `file` both ways in `format`, frame by frame and after seeks, and compares.
void expectSameAsFfmpeg(const fs::path& file, PixelFormat format) {
    SCOPED_TRACE(file.filename().string() + " as " + std::to_string(media::bytesPerPixel(format)) + " bytes a pixel");
    std::string error;
    auto native = openNatively(file, format, &error);
    // A failed ASSERT leaves only this helper, so the caller's loop still goes on to its next
    // format or size.
    ASSERT_TRUE(native) << error;
    auto ffmpeg = openWithFfmpeg(file, format, &error);
    ASSERT_TRUE(ffmpeg) << error;
    EXPECT_EQ(native->width(), ffmpeg->width());
    EXPECT_EQ(native->height(), ffmpeg->height());
    EXPECT_DOUBLE_EQ(native->frameRate(), ffmpeg->frameRate());
    EXPECT_NEAR(native->duration(), ffmpeg->duration(), 1e-9);
    EXPECT_FALSE(native->hasAudio());
    int frames = 0;
    VideoFrame a, b;
    for (;;) {
        // Both decoders advance before anything is compared, which keeps them on the same frame.
        // If just one has ended, the other frame variable has no counterpart, so the helper stops
        // there.
        const bool gotA = native->next(a), gotB = ffmpeg->next(b);
        ASSERT_EQ(gotA, gotB) << "at frame " << frames;
        if (!gotA) break;
        EXPECT_EQ(a.index, b.index);
        EXPECT_NEAR(a.time, b.time, 1e-9);
        EXPECT_EQ(a.format, format);
        expectSamePixels(a, b);
        ++frames;
    }
    // Without this, two decoders that both deliver nothing would pass the loop above unnoticed.
    EXPECT_GT(frames, 0);
    EXPECT_TRUE(native->atEnd());
    EXPECT_TRUE(ffmpeg->atEnd());
    EXPECT_EQ(native->error(), "");
    // Seeks: to a frame, between two frames, back to the start.
    for (const double to : {native->duration() / 2, 1.3 / native->frameRate(), 0.0}) {
        // At 25 frames a second the middle target is 1.3 / 25 = 0.052 s, between frame 1 (0.04 s)
        // and frame 2 (0.08 s). Which frame a seek should land on is not written down here; the
        // two decoders only have to agree. The last target, 0, is reached going backwards.
        SCOPED_TRACE("seek to " + std::to_string(to));
        ASSERT_EQ(native->seek(to), ffmpeg->seek(to));
        const bool gotA = native->next(a), gotB = ffmpeg->next(b);
        ASSERT_EQ(gotA, gotB);
        EXPECT_EQ(native->atEnd(), ffmpeg->atEnd());
        // Getting no frame after a seek is accepted as long as both decoders do so and agree on
        // atEnd.
        if (!gotA) continue;
        EXPECT_EQ(a.index, b.index);
        EXPECT_NEAR(a.time, b.time, 1e-9);
        expectSamePixels(a, b);
    }
    // Past the end nothing comes, and that is no error (FFmpeg's seek of a tiny file fails there).
    EXPECT_TRUE(native->seek(native->duration() + 5));
    EXPECT_FALSE(native->next(a));
    EXPECT_TRUE(native->atEnd());
    EXPECT_EQ(native->error(), "");
    if (ffmpeg->seek(native->duration() + 5)) {
        EXPECT_FALSE(ffmpeg->next(b));
        EXPECT_TRUE(ffmpeg->atEnd());
    }
}

TEST(Y4mReader, TheDemosCameraVideoDecodesAsFfmpegDecodesIt) {
    const auto demo = findInstalledFolder("demo");
    ASSERT_TRUE(demo);
    for (const PixelFormat format : {PixelFormat::RGB8, PixelFormat::RGBA8, PixelFormat::BGR8, PixelFormat::GRAY8})
        expectSameAsFfmpeg(*demo / "camera.y4m", format);
}

TEST(Y4mReader, ClipsOfTheFfmpegToolDecodeAsFfmpegDecodesThem) {
    TempDir dir;
    // Widths that are not a multiple of 8, and odd ones.
    struct Size { int width, height; };
    // The heights are all even on purpose: the reader leaves 4:2:0 pictures of odd height to
    // FFmpeg, so openNatively would return null for them. Odd widths are its own job, including
    // the chroma column that covers a single luma column.
    for (const Size size : {Size{160, 96}, Size{34, 6}, Size{33, 6}, Size{7, 2}, Size{1, 2}}) {
        const auto clip = dir / (std::to_string(size.width) + "x" + std::to_string(size.height) + ".y4m");
        makeNumberedClip(clip, ClipSpec{.codec = ClipCodec::Y4m, .width = size.width, .height = size.height, .frames = 7});
        for (const PixelFormat format : {PixelFormat::RGB8, PixelFormat::RGBA8, PixelFormat::GRAY8})
            expectSameAsFfmpeg(clip, format);
    }
    // Grey pictures (FFmpeg's tool writes none).
    for (const Size size : {Size{16, 6}, Size{7, 9}}) {
        // An odd height such as 9 is fine here, because a mono picture has no chroma rows to
        // halve.
        const auto clip = dir / ("mono" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".y4m");
        std::string bytes = "YUV4MPEG2 W" + std::to_string(size.width) + " H" + std::to_string(size.height) + " F25:1 Ip Cmono\n";
        for (int frame = 0; frame < 3; ++frame) {
            bytes += "FRAME\n";
            // 37 is odd, so the samples of one picture (at most 96) are all different, and 50
            // shifts each frame: a misplaced row or frame changes the pixels. The values also go
            // beyond 16..235, for example 0 at i = 0 and 237 at i = 41 in frame 0.
            for (int i = 0; i < size.width * size.height; ++i) bytes += char((i * 37 + frame * 50) % 256);
        }
        std::ofstream(clip, std::ios::binary) << bytes;
        for (const PixelFormat format : {PixelFormat::RGB8, PixelFormat::BGR8, PixelFormat::GRAY8})
            expectSameAsFfmpeg(clip, format);
    }
}

// The temporary stream is closed at the end of the statement, so the file is complete before a
// decoder opens it. Opening truncates, which lets the cases of a test reuse one file name.
void writeFile(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// A 4x2 picture of 4:2:0 samples: luma `y`, chroma `u`, `v`.
std::string frame420(int y, int u, int v, const std::string& header = "FRAME\n") {
    // That is 8 + 2 + 2 = 12 sample bytes, or 18 with the default header of 6. The tests that cut
    // a frame with substr count on these numbers.
    return header + std::string(8, char(y)) + std::string(2, char(u)) + std::string(2, char(v));
}

TEST(Y4mReader, HeaderParametersAndFrameHeadersAreRead) {
    TempDir dir;
    struct Case {
        std::string name, header, frames;
        int width, height;
        double fps;
        // Chroma 128 is neutral, so red follows luma: limited range gives (126 - 16) * 255 / 219 =
        // 128, while full range keeps 200 as it is. Mono 90 also stays 90; expanding it would give
        // 86, outside the tolerance. A v of 240 pushes red past the top, and it is clamped to 255.
        int red;  // the first pixel's red in RGB8
    } cases[] = {
        {"limited", "YUV4MPEG2 W4 H2 F30:1 Ip A1:1 C420jpeg\n", frame420(235, 128, 128) + frame420(16, 128, 128), 4, 2, 30, 255},
        {"full range", "YUV4MPEG2 W4 H2 F30:1 Ip C420jpeg XCOLORRANGE=FULL\n", frame420(200, 128, 128), 4, 2, 30, 200},
        {"every 420 name, X ignored", "YUV4MPEG2 C420paldv W4 H2 F30000:1001 XYSCSS=420PALDV Xfoo\n",
         frame420(126, 128, 128), 4, 2, 30000.0 / 1001, 128},
        {"420mpeg2", "YUV4MPEG2 W4 H2 F25:1 C420mpeg2 I?\n", frame420(126, 128, 128), 4, 2, 25, 128},
        {"no rate, plain 420", "YUV4MPEG2 W4 H2 C420\n", frame420(126, 128, 128), 4, 2, 25, 128},
        {"frame parameters", "YUV4MPEG2 W4 H2 F10:1\n", frame420(126, 128, 240, "FRAME Ip Xsomething\n"), 4, 2, 10, 255},
        {"mono", "YUV4MPEG2 W4 H2 F10:1 Cmono\n", "FRAME\n" + std::string(8, char(90)), 4, 2, 10, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "clip.y4m";
        writeFile(file, c.header + c.frames);
        std::string error;
        auto decoder = MediaDecoder::open(file.string(), PixelFormat::RGB8, &error);
        ASSERT_TRUE(decoder) << error;
        EXPECT_EQ(decoder->width(), c.width);
        EXPECT_EQ(decoder->height(), c.height);
        EXPECT_DOUBLE_EQ(decoder->frameRate(), c.fps);
        VideoFrame frame;
        ASSERT_TRUE(decoder->next(frame));
        ASSERT_EQ(frame.pixels.size(), std::size_t(c.width * c.height * 3));
        EXPECT_NEAR(frame.pixels[0], c.red, 1);
    }
}

TEST(Y4mReader, DamagedFilesAreRefusedWithAClearLine) {
    TempDir dir;
    const std::string good = "YUV4MPEG2 W4 H2 F10:1 C420jpeg\n";
    struct Case {
        // `says` is only a part of the message. The byte counts leave out the FRAME line: 10 bytes
        // of a frame are 6 of header and 4 of samples, hence "4 of 12". The huge picture needs
        // 16384 * 16384 * 3 / 2 = 402653184 bytes.
        std::string name, bytes, says;
    } cases[] = {
        {"header cut short", "YUV4MPEG2 W4 H2 F1", "the y4m header is cut short"},
        {"header without end", "YUV4MPEG2 " + std::string(10000, 'X'), "the y4m header is too long"},
        {"no size", "YUV4MPEG2 F10:1\n" + frame420(0, 0, 0), "gives no picture size"},
        {"zero width", "YUV4MPEG2 W0 H2\n" + frame420(0, 0, 0), "width 0 is not a picture width"},
        {"absurd width", "YUV4MPEG2 W99999999 H2\n", "width 99999999"},
        {"negative height", "YUV4MPEG2 W4 H-2\n", "height -2"},
        {"bad rate", "YUV4MPEG2 W4 H2 F30\n" + frame420(0, 0, 0), "frame rate 30 is not N:D"},
        // Large sizes that the file cannot hold: nothing of that size is allocated.
        {"huge picture, small file", "YUV4MPEG2 W16384 H16384\n" + frame420(0, 0, 0), "frame 0 is truncated (12 of 402653184 bytes)"},
        {"no frame", good, "the y4m file holds no frame"},
        {"first frame cut", good + frame420(1, 2, 3).substr(0, 10), "frame 0 is truncated (4 of 12 bytes)"},
        {"garbage for a frame", good + std::string(30, 'g'), "frame 0 does not begin with FRAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "bad.y4m";
        writeFile(file, c.bytes);
        std::string error;
        EXPECT_FALSE(MediaDecoder::open(file.string(), PixelFormat::RGBA8, &error));
        EXPECT_TRUE(error.starts_with("cannot open " + file.string() + ": ")) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(Y4mReader, ADamagedLaterFrameEndsTheVideoWithAnError) {
    TempDir dir;
    const std::string good = "YUV4MPEG2 W4 H2 F10:1 C420jpeg\n" + frame420(100, 128, 128) + frame420(120, 128, 128);
    struct Case {
        // Frames count from 0, so the damaged one after two good frames is frame 2. Cutting it to
        // 14 bytes leaves 14 - 6 = 8 sample bytes.
        std::string name, tail, says;
    } cases[] = {{"last frame cut", frame420(1, 2, 3).substr(0, 14), "frame 2 is truncated (8 of 12 bytes)"},
                 {"FRAME line cut", "FRA", "frame 2 is truncated (its FRAME line is cut short)"},
                 {"garbage after the frames", "garbage\n and more", "frame 2 does not begin with FRAME"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "cut.y4m";
        writeFile(file, good + c.tail);
        std::string error;
        // Opening succeeds because the first frame is whole; the damage is reported only when
        // next() reaches it.
        auto decoder = MediaDecoder::open(file.string(), PixelFormat::GRAY8, &error);
        ASSERT_TRUE(decoder) << error;
        VideoFrame frame;
        std::vector<int> shown;
        while (decoder->next(frame)) shown.push_back(frame.pixels[0]);
        // Luma 100 gives 84 * 255 / 219 = 97.8, rounded to 98, and luma 120 gives 121.1, rounded
        // to 121.
        EXPECT_EQ(shown, (std::vector<int>{98, 121}));  // (L - 16) * 255 / 219
        // next() returns false both at a proper end and at damage, so error() is what tells them
        // apart.
        EXPECT_EQ(decoder->error(), "cannot decode " + file.string() + ": " + c.says);
        // Looping callers seek back to the start: the good frames play again.
        ASSERT_TRUE(decoder->seek(0));
        // A successful seek has to clear the stored error, or a looping caller would take the
        // replay for a failure.
        EXPECT_EQ(decoder->error(), "");
        ASSERT_TRUE(decoder->next(frame));
        EXPECT_EQ(frame.pixels[0], 98);
    }
}

TEST(Y4mReader, LayoutsItDoesNotReadGoToFfmpeg) {
    TempDir dir;
    // 4:4:4, interlaced and odd-height pictures: FFmpeg's y4m reader opens them.
    struct Case {
        std::string header;
        // 4:4:4 has three full planes, 3 * 8 = 24. At height 3 the chroma rows round up to 2, so
        // 12 + 4 + 4 = 20.
        std::size_t frameBytes;
    } cases[] = {{"YUV4MPEG2 W4 H2 F10:1 C444\n", 24}, {"YUV4MPEG2 W4 H2 F10:1 It C420jpeg\n", 12},
                 {"YUV4MPEG2 W4 H3 F10:1 C420jpeg\n", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const auto file = dir / "other.y4m";
        writeFile(file, c.header + "FRAME\n" + std::string(c.frameBytes, char(126)));
        std::string error;
        EXPECT_FALSE(openNatively(file, PixelFormat::RGB8, &error));
        // Null with an empty error means the layout is not the reader's, as opposed to a damaged
        // file, which comes with a message. MediaDecoder::open below then succeeds through FFmpeg,
        // so this test needs the module.
        EXPECT_EQ(error, "");
        auto decoder = MediaDecoder::open(file.string(), PixelFormat::RGB8, &error);
        ASSERT_TRUE(decoder) << error;
        VideoFrame frame;
        ASSERT_TRUE(decoder->next(frame));
        // The chroma samples are 126 too, 2 below neutral, which pulls red from about 128 down to
        // about 125.
        EXPECT_NEAR(frame.pixels[0], 125, 5);  // samples of 126: a middle grey
    }
}

}  // namespace
}  // namespace zk::test
