// A program without the media module beside it (as an install that lost the file): the videos
// that need FFmpeg are refused with a line that says what is missing, and y4m files still play,
// since they are read without the module.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/video/media_decoder.h"
#include "platform/video/media_encoder.h"
#include "test_support.h"

namespace zk::test {
namespace {

constexpr const char* kMissing =
    "the media module zarvik-media.so is not installed beside the program (nor in lib/zarvik/)";

TEST(WithoutMediaModule, VideosThatNeedFfmpegAreRefusedWithAClearLine) {
    TempDir dir;
    const auto mp4 = (dir / "lesson.mp4").string();
    std::ofstream(mp4) << "not looked at";
    struct Case {
        std::string source;
    } cases[] = {{mp4}, {"http://127.0.0.1:9/lesson.mp4"}, {(dir / "interlaced.y4m").string()}};
    std::ofstream(dir / "interlaced.y4m") << "YUV4MPEG2 W4 H2 It\nFRAME\n" << std::string(12, 'x');
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(media::MediaDecoder::open(c.source, media::PixelFormat::RGBA8, &error));
        EXPECT_EQ(error, "cannot open " + c.source + ": " + kMissing);
    }
    std::string error;
    EXPECT_FALSE(media::MediaEncoder::create(dir / "out.mp4", {}, &error));
    EXPECT_EQ(error, "cannot write " + (dir / "out.mp4").string() + ": " + kMissing);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mp4"));
}

TEST(WithoutMediaModule, Y4mFilesStillPlay) {
    TempDir dir;
    const auto clip = (dir / "clip.y4m").string();
    std::ofstream(clip, std::ios::binary) << "YUV4MPEG2 W4 H2 F10:1 Ip A1:1 C420jpeg\nFRAME\n"
                                          << std::string(8, char(235)) << std::string(4, char(128));
    std::string error;
    auto decoder = media::MediaDecoder::open(clip, media::PixelFormat::RGB8, &error);
    ASSERT_TRUE(decoder) << error;
    media::VideoFrame frame;
    ASSERT_TRUE(decoder->next(frame));
    EXPECT_EQ(frame.pixels, std::vector<std::uint8_t>(4 * 2 * 3, 255));
    EXPECT_FALSE(decoder->next(frame));
    EXPECT_EQ(decoder->error(), "");
}

}  // namespace
}  // namespace zk::test
