/*
 * Checks the media decoder against clips and streams made on the spot, so that the expected sizes,
 * times and frame counts follow from how they were generated. The numbered clips tie three things
 * together: the number visible in the picture, the frame index and the frame time. Other tests
 * damage the input, by cutting files or having a server misbehave, and look at where the failure
 * appears: in the error string when open() gives no decoder, or in error() once next() has
 * returned false. The ffmpeg tool must be installed, as the clips come from it.
 */
#include "platform/video/media_decoder.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "clip_fixture.h"
#include "support_net/fault_server.h"
#include "server/content_server.h"
#include "server/serve_command.h"
#include "support/test_support.h"

namespace zk::test {
namespace {

using media::MediaDecoder;
using media::PixelFormat;
using media::VideoFrame;

std::string slurp(const std::filesystem::path& p) { return readFile(p); }

// Makes one clip per test in the container under test: 160x96, 50 frames at 25 fps, so frame n
// belongs at n * 0.04 s and the video lasts 2 s.
class DecoderByCodec : public ::testing::TestWithParam<ClipCodec> {
protected:
    void SetUp() override {
        clip = dir / ("clip" + clipExtension(GetParam()));
        makeNumberedClip(clip, ClipSpec{.codec = GetParam()});
    }
    TempDir dir;
    std::filesystem::path clip;
};

TEST_P(DecoderByCodec, EveryFrameShowsItsNumberAtItsTime) {
    std::string error;
    auto decoder = MediaDecoder::open(clip.string(), PixelFormat::RGBA8, &error);
    ASSERT_TRUE(decoder) << error;
    EXPECT_EQ(decoder->width(), 160);
    EXPECT_EQ(decoder->height(), 96);
    EXPECT_NEAR(decoder->frameRate(), 25.0, 1e-6);
    EXPECT_NEAR(decoder->duration(), 2.0, 0.05);
    VideoFrame frame;
    int count = 0;
    // next() returns false both at the end and on a failure, so it takes the count, atEnd() and
    // error() together after the loop to show a full, undisturbed run.
    while (decoder->next(frame)) {
        // numberShownIn() reads pixels by the frame's size without checking the buffer, so a wrong
        // size has to end the test first.
        ASSERT_EQ(frame.width, 160);
        ASSERT_EQ(frame.pixels.size(), 160u * 96u * 4u);
        // The number comes from the picture itself, so a dropped or repeated frame shows even if
        // the decoder's own index runs on evenly.
        EXPECT_EQ(numberShownIn(frame), count) << "frame " << count;
        EXPECT_EQ(frame.index, count);
        EXPECT_NEAR(frame.time, count / 25.0, 1e-3) << "frame " << count;
        ++count;
    }
    EXPECT_EQ(count, 50);
    EXPECT_TRUE(decoder->atEnd());
    EXPECT_EQ(decoder->error(), "");
}

// Key frames are at most ten frames apart in the H.264 and VP9 clips, so a target such as frame 38
// can lie between them: the decoder then has to start at an earlier key frame and discard pictures
// up to the target.
TEST_P(DecoderByCodec, SeekingGivesTheFirstFrameAtOrAfterTheTime) {
    std::string error;
    auto decoder = MediaDecoder::open(clip.string(), PixelFormat::RGB8, &error);
    ASSERT_TRUE(decoder) << error;
    // The frame is the time multiplied by 25, rounded up: 0.3 s gives 7.5 and so frame 8, 1.5 s
    // gives 37.5 and so frame 38.
    struct Case { double seconds; int frame; };
    // Forward, backward, between two frames, back to the start and onto the last frame.
    for (const Case c : {Case{1.0, 25}, Case{0.3, 8}, Case{1.5, 38}, Case{0.0, 0}, Case{1.96, 49}}) {
        // One decoder serves all the cases, so anything left over from the previous seek or read
        // would show in the next one.
        ASSERT_TRUE(decoder->seek(c.seconds)) << c.seconds << ": " << decoder->error();
        VideoFrame frame;
        ASSERT_TRUE(decoder->next(frame)) << c.seconds;
        EXPECT_EQ(numberShownIn(frame), c.frame) << "after seeking to " << c.seconds;
        EXPECT_EQ(frame.index, c.frame);
        EXPECT_NEAR(frame.time, c.frame / 25.0, 1e-3);
        if (c.frame < 49) {
            ASSERT_TRUE(decoder->next(frame));
            EXPECT_EQ(numberShownIn(frame), c.frame + 1) << "the frame after the seek target";
        }
    }
    // A time past the 2 s end is no failure of seek(); the next() that follows reports the end,
    // without an error.
    ASSERT_TRUE(decoder->seek(5.0));
    VideoFrame frame;
    EXPECT_FALSE(decoder->next(frame));
    EXPECT_TRUE(decoder->atEnd());
    EXPECT_EQ(decoder->error(), "");
}

// The test name is the extension without its dot, since googletest accepts only letters, digits
// and underscores there: mp4, webm, y4m.
INSTANTIATE_TEST_SUITE_P(Containers, DecoderByCodec,
                         ::testing::Values(ClipCodec::H264Mp4, ClipCodec::Vp9Webm, ClipCodec::Y4m),
                         [](const auto& info) { return clipExtension(info.param).substr(1); });

TEST(MediaDecoder, ConvertsToEachPixelFormatInItsChannelOrder) {
    TempDir dir;
    makeNumberedClip(dir / "c.y4m", ClipSpec{.codec = ClipCodec::Y4m, .frames = 3});
    // redAt and blueAt are byte offsets within a pixel; -1 marks the grey format, which has no
    // separate colours. Green is at offset 1 in the three others.
    struct Case { PixelFormat format; int bpp; int redAt; int blueAt; };
    for (const Case c : {Case{PixelFormat::RGBA8, 4, 0, 2}, Case{PixelFormat::RGB8, 3, 0, 2},
                         Case{PixelFormat::BGR8, 3, 2, 0}, Case{PixelFormat::GRAY8, 1, -1, -1}}) {
        std::string error;
        auto decoder = MediaDecoder::open((dir / "c.y4m").string(), c.format, &error);
        ASSERT_TRUE(decoder) << error;
        VideoFrame frame;
        ASSERT_TRUE(decoder->next(frame));
        EXPECT_EQ(frame.format, c.format);
        ASSERT_EQ(frame.pixels.size(), 160u * 96u * c.bpp);
        // A pixel of the red band near the bottom.
        const std::uint8_t* p = &frame.pixels[(90u * 160u + 80u) * c.bpp];
        if (c.redAt < 0) {
            // Red has a luma weight of 0.299, and 0.299 * 255 is about 76.
            EXPECT_NEAR(p[0], 76, 20) << "luma of red";
        } else {
            EXPECT_GT(p[c.redAt], 200);
            EXPECT_LT(p[c.blueAt], 40);
            EXPECT_LT(p[1], 40);
        }
        if (c.bpp == 4) {
            EXPECT_EQ(p[3], 255);
        }
    }
}

TEST(MediaDecoder, OddPictureSizesConvertWithoutWritingPastTheFrame) {
    // Widths that are not a multiple of 8 and odd heights take libswscale's general path,
    // which writes whole blocks of pixels. The frame's buffer keeps spare capacity filled
    // with a marker: decoding must fill exactly its pixels and leave the rest alone.
    TempDir dir;
    struct Size { int width, height; };
    // The red band keeps at least one row in these sizes: height 3 puts it at row 2, height 5 at
    // rows 3 and 4, height 9 at rows 6 to 8.
    for (const Size size : {Size{7, 9}, Size{1, 3}, Size{33, 5}}) {
        const auto clip = dir / (std::to_string(size.width) + "x" + std::to_string(size.height) + ".y4m");
        makeNumberedClip(clip, ClipSpec{.codec = ClipCodec::Y4m, .width = size.width, .height = size.height, .frames = 3});
        for (const PixelFormat format : {PixelFormat::RGBA8, PixelFormat::RGB8, PixelFormat::BGR8, PixelFormat::GRAY8}) {
            SCOPED_TRACE(clip.filename().string() + " as " + std::to_string(media::bytesPerPixel(format)) + " bytes a pixel");
            std::string error;
            auto decoder = MediaDecoder::open(clip.string(), format, &error);
            ASSERT_TRUE(decoder) << error;
            VideoFrame frame;
            ASSERT_TRUE(decoder->next(frame));  // the frame decoded at open
            const int bpp = media::bytesPerPixel(format);
            const std::size_t bytes = static_cast<std::size_t>(size.width) * size.height * bpp;
            constexpr std::size_t kSpare = 4096;
            constexpr std::uint8_t kMarker = 0xA5;
            // The marker goes in only now, because the first frame was decoded before this buffer
            // was passed in; the next call is the one that writes a new picture. At 7x9 in RGBA
            // the picture takes 252 bytes, and the markers behind it fill bytes 252 to 4347.
            frame.pixels.assign(bytes + kSpare, kMarker);
            frame.pixels.resize(0);  // keeps the capacity and the marker bytes behind it
            ASSERT_TRUE(decoder->next(frame)) << decoder->error();
            ASSERT_EQ(frame.pixels.size(), bytes);
            // Must hold before the spare bytes are read: with a new, smaller buffer the pointer
            // below would reach outside the allocation.
            ASSERT_GE(frame.pixels.capacity(), bytes + kSpare) << "the frame's buffer was replaced";
            const std::uint8_t* spare = frame.pixels.data() + bytes;
            std::size_t overwritten = 0;
            for (std::size_t i = 0; i < kSpare; ++i) overwritten += spare[i] != kMarker;
            EXPECT_EQ(overwritten, 0u) << "bytes written past the frame";
            // Frame 1 is black above the red band at the bottom; the last pixel is red.
            const std::uint8_t* first = frame.pixels.data();
            const std::uint8_t* last = frame.pixels.data() + bytes - bpp;
            if (format == PixelFormat::GRAY8) {
                // Frame 1 sets only bit 0, the rightmost bar, while the first pixel belongs to bit
                // 7. This holds at width 1 too, where x = 0 is the whole row.
                EXPECT_LT(first[0], 40);
                EXPECT_NEAR(last[0], 76, 25) << "luma of red";
            } else {
                // 2 - red below is then the offset of blue: 0 for BGR8 and 2 for the others.
                const int red = format == PixelFormat::BGR8 ? 2 : 0;
                EXPECT_LT(first[0] + first[1] + first[2], 90);
                EXPECT_GT(last[red], 150);
                EXPECT_LT(last[1], 60);
                EXPECT_LT(last[2 - red], 60);
            }
        }
    }
}

TEST(MediaDecoder, AStreamThatChangesItsPictureSizeIsScaledToTheFirstSize) {
    // Three red frames at 176x144, then three blue ones at 352x288, in one H.261 stream.
    TempDir dir;
    for (const auto& [name, colour, size] : {std::tuple{"a.h261", "red", "176x144"}, std::tuple{"b.h261", "blue", "352x288"}})
        ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=" + std::string(colour) + ":size=" + size +
                               ":rate=10 -frames:v 3 -c:v h261 '" + (dir / name).string() + "'")
                                  .c_str()),
                  0);
    // H.261 knows only the two picture sizes used above, and its raw stream has no container or
    // index, so joining the bytes gives one stream that changes size part way.
    writeFile(dir / "both.h261", slurp(dir / "a.h261") + slurp(dir / "b.h261"));
    std::string error;
    auto decoder = MediaDecoder::open((dir / "both.h261").string(), PixelFormat::RGB8, &error);
    ASSERT_TRUE(decoder) << error;
    EXPECT_EQ(decoder->width(), 176);
    EXPECT_EQ(decoder->height(), 144);
    VideoFrame frame;
    std::string colours;
    while (decoder->next(frame)) {
        ASSERT_EQ(frame.width, 176);
        ASSERT_EQ(frame.height, 144);
        ASSERT_EQ(frame.pixels.size(), 176u * 144u * 3u);
        // The centre pixel, at byte (72 * 176 + 88) * 3 = 38280; the size check above keeps it
        // inside the buffer.
        const std::uint8_t* p = &frame.pixels[(72u * 176u + 88u) * 3];
        colours += p[0] > 180 && p[2] < 60 ? 'r' : p[2] > 180 && p[0] < 60 ? 'b' : '?';
    }
    EXPECT_EQ(decoder->error(), "");
    EXPECT_EQ(colours, "rrrbbb");
}

TEST(MediaDecoder, RefusesWhatIsNotAPlayableVideoWithAClearLine) {
    TempDir dir;
    makeNumberedClip(dir / "full.mp4", ClipSpec{});
    // Without faststart the index comes last, so the first half of the file has no index.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -i '" + (dir / "full.mp4").string() +
                           "' -c copy '" + (dir / "tail_index.mp4").string() + "'")
                              .c_str()),
              0);
    const std::string whole = slurp(dir / "tail_index.mp4");
    writeFile(dir / "truncated.mp4", whole.substr(0, whole.size() / 2));
    std::string garbage(20000, '\0');
    // A fixed formula gives the same bytes on every run: 13, 151 and so on, repeating after 251.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919 + 13) % 251);
    writeFile(dir / "corrupt.mp4", garbage);
    writeFile(dir / "empty.mp4", "");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=1 '" +
                           (dir / "tone.wav").string() + "'")
                              .c_str()),
              0);
    // A y4m header with the first frame cut short.
    makeNumberedClip(dir / "one.y4m", ClipSpec{.codec = ClipCodec::Y4m, .frames = 1});
    const std::string y4m = slurp(dir / "one.y4m");
    // A 160x96 yuv420p picture is 160 * 96 * 3 / 2 = 23040 bytes, so this leaves a whole header
    // and 18040 bytes of the only frame.
    writeFile(dir / "cut.y4m", y4m.substr(0, y4m.size() - 5000));

    // The reason is checked only for failures with a known wording; the others need just the
    // common prefix and some text after it.
    struct Case { std::string file; std::string reason; };
    for (const Case& c : std::vector<Case>{{"missing.mp4", "No such file or directory"},
                                           {"truncated.mp4", ""},
                                           {"corrupt.mp4", ""},
                                           {"empty.mp4", ""},
                                           {"tone.wav", "no video track"},
                                           {"cut.y4m", ""}}) {
        const std::string path = (dir / c.file).string();
        std::string error;
        auto decoder = MediaDecoder::open(path, PixelFormat::RGBA8, &error);
        EXPECT_FALSE(decoder) << c.file;
        EXPECT_TRUE(error.starts_with("cannot open " + path + ": ")) << error;
        EXPECT_GT(error.size(), ("cannot open " + path + ": ").size() + 3) << error;
        if (!c.reason.empty()) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
    std::string error;
    EXPECT_FALSE(MediaDecoder::open("", PixelFormat::RGBA8, &error));
    EXPECT_NE(error.find("no file or URL"), std::string::npos) << error;
}

TEST(MediaDecoder, AStreamCutAfterItsIndexEndsWithAnError) {
    TempDir dir;
    makeNumberedClip(dir / "full.mp4", ClipSpec{.frames = 100});
    const std::string whole = slurp(dir / "full.mp4");
    // The index is at the front here, unlike in the truncated case above, so open() succeeds and
    // the missing data is only found while decoding.
    writeFile(dir / "cut.mp4", whole.substr(0, whole.size() / 2));
    std::string error;
    auto decoder = MediaDecoder::open((dir / "cut.mp4").string(), PixelFormat::RGBA8, &error);
    ASSERT_TRUE(decoder) << error;
    VideoFrame frame;
    int count = 0;
    while (decoder->next(frame)) ++count;
    EXPECT_LT(count, 90);
    EXPECT_NE(decoder->error().find("truncated"), std::string::npos) << decoder->error();
    EXPECT_TRUE(decoder->error().starts_with("cannot decode ")) << decoder->error();
}

TEST(MediaDecoder, DecodesTheAudioTrackUpToTheVideoTime) {
    TempDir dir;
    makeNumberedClip(dir / "a.mp4", ClipSpec{.audio = true});
    std::string error;
    auto decoder = MediaDecoder::open((dir / "a.mp4").string(), PixelFormat::RGBA8, &error);
    ASSERT_TRUE(decoder) << error;
    ASSERT_TRUE(decoder->hasAudio());
    EXPECT_EQ(decoder->audioRate(), 48000);
    EXPECT_EQ(decoder->audioChannels(), 2);
    std::vector<float> samples;
    VideoFrame frame;
    std::size_t frames = 0;
    while (decoder->next(frame)) {
        // takeAudio() adds to samples and returns sample frames, which hold one value per channel.
        // The limit at time 0 is 0.04 * 48000 + 2048 = 3968 of them, and at 1 s it is 51968.
        frames += decoder->takeAudio(samples);
        // Never more than the video has reached (plus one audio packet of slack).
        EXPECT_LE(static_cast<double>(frames), (frame.time + 0.04) * 48000 + 2048) << "at " << frame.time;
    }
    // The last next() returned false but may have decoded sound beyond the last picture; without
    // this call that tail would be missing from the total.
    frames += decoder->takeAudio(samples);
    EXPECT_EQ(samples.size(), frames * 2);
    EXPECT_NEAR(static_cast<double>(frames) / 48000, 2.0, 0.1);
    double energy = 0;
    for (float s : samples) energy += static_cast<double>(s) * s;
    EXPECT_GT(std::sqrt(energy / samples.size()), 0.05) << "the tone is heard";
}

// A stream whose audio turns from stereo to mono part way (two transport-stream files joined
// end to end, as a cut-and-paste edit makes): the video plays to its end and the audio keeps
// the layout it started with; the frames of the other layout are left out, never misread.
TEST(MediaDecoder, AudioThatChangesItsChannelsPartWayIsNotMisread) {
    TempDir dir;
    // The offset moves the second file's timestamps to start at 1 s, so time goes on across the
    // join instead of jumping back to 0.
    for (const auto& [name, channels, offset] : {std::tuple{"stereo.ts", 2, 0}, std::tuple{"mono.ts", 1, 1}})
        ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 "
                               "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac " + std::to_string(channels) +
                               " -c:v mpeg2video -c:a aac -output_ts_offset " + std::to_string(offset) + " '" +
                               (dir / name).string() + "'")
                                  .c_str()),
                  0);
    writeFile(dir / "joined.ts", slurp(dir / "stereo.ts") + slurp(dir / "mono.ts"));
    std::string error;
    auto decoder = MediaDecoder::open((dir / "joined.ts").string(), PixelFormat::RGBA8, &error);
    ASSERT_TRUE(decoder) << error;
    ASSERT_TRUE(decoder->hasAudio());
    EXPECT_EQ(decoder->audioChannels(), 2);
    std::vector<float> samples;
    VideoFrame frame;
    std::size_t frames = 0;
    int videoFrames = 0;
    while (decoder->next(frame)) {
        ++videoFrames;
        frames += decoder->takeAudio(samples);
    }
    frames += decoder->takeAudio(samples);
    EXPECT_EQ(decoder->error(), "");
    // Two files of 10 frames each; one frame may be lost at the join.
    EXPECT_GE(videoFrames, 19);
    EXPECT_EQ(decoder->audioChannels(), 2);
    // Mono data read as stereo pairs would add half a second to the length, 1.5 s in all, and a
    // converted mono second would make it 2 s.
    EXPECT_EQ(samples.size(), frames * 2);
    // The stereo second is all there; nothing of the mono second was read as stereo.
    EXPECT_NEAR(static_cast<double>(frames) / 48000, 1.0, 0.1);
    for (float s : samples) ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0f) << s;
}

TEST(MediaDecoder, StreamsOverHttpWithRangeRequestsForSeeking) {
    TempDir dir;
    makeNumberedClip(dir / "v.mp4", ClipSpec{});
    ContentServer server(dir.path());
    ASSERT_TRUE(server.start());
    const std::string url = server.baseUrl() + "/v.mp4";
    std::string error;
    auto decoder = MediaDecoder::open(url, PixelFormat::RGBA8, &error);
    ASSERT_TRUE(decoder) << error;
    VideoFrame frame;
    ASSERT_TRUE(decoder->next(frame));
    EXPECT_EQ(numberShownIn(frame), 0);
    // The target is frame 1.2 * 25 = 30, and reading on to frame 49 afterwards shows that the
    // stream survives the jump.
    ASSERT_TRUE(decoder->seek(1.2)) << decoder->error();
    ASSERT_TRUE(decoder->next(frame));
    EXPECT_EQ(numberShownIn(frame), 30);
    int last = 30;
    while (decoder->next(frame)) last = numberShownIn(frame);
    EXPECT_EQ(last, 49);
    EXPECT_EQ(decoder->error(), "");
}

TEST(MediaDecoder, StreamsFromZarvikServe) {
    TempDir dir;
    makeNumberedClip(dir / "v.webm", ClipSpec{.codec = ClipCodec::Vp9Webm});
    const int port = freeLoopbackPort();
    // Stays -1 until the command returns, so the final check also proves that it returned.
    int status = -1;
    std::thread serve([&] { status = runServeCommand(dir.path(), port, "127.0.0.1"); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v.webm";
    std::string error;
    std::unique_ptr<MediaDecoder> decoder;
    // The server thread may not be listening yet: up to 100 tries with 20 ms between them.
    for (int attempt = 0; attempt < 100 && !decoder; ++attempt) {
        decoder = MediaDecoder::open(url, PixelFormat::RGBA8, &error);
        if (!decoder) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(decoder) << error;
    VideoFrame frame;
    ASSERT_TRUE(decoder->seek(0.8)) << decoder->error();
    ASSERT_TRUE(decoder->next(frame));
    EXPECT_EQ(numberShownIn(frame), 20);
    ASSERT_TRUE(decoder->seek(0.2)) << decoder->error();
    ASSERT_TRUE(decoder->next(frame));
    EXPECT_EQ(numberShownIn(frame), 5);
    decoder.reset();
    // How a signal is handled is set for the whole process, so this relies on the serve command
    // taking SIGTERM over; under the default action the test program itself would end.
    pthread_kill(serve.native_handle(), SIGTERM);
    serve.join();
    EXPECT_EQ(status, 0);
}

TEST(MediaDecoder, NetworkFailuresAreRefusedWithoutHanging) {
    TempDir dir;
    // Noise makes the clip large enough that its first part holds the first frames only.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
                           "-vf noise=alls=60:allf=t -c:v libx264 -preset ultrafast -g 25 -movflags +faststart '" +
                           (dir / "big.mp4").string() + "'")
                              .c_str()),
              0);
    FaultServer server;
    server.setBody(slurp(dir / "big.mp4"));
    MediaDecoder::Options options;
    options.networkTimeoutSeconds = 1;
    const auto started = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };

    std::string error;
    EXPECT_FALSE(MediaDecoder::open(std::string("http://127.0.0.1:1/v.mp4"), PixelFormat::RGBA8, &error, options));
    EXPECT_TRUE(error.starts_with("cannot open http://127.0.0.1:1/v.mp4: ")) << error;

    server.setFault(Fault::NotFound);
    EXPECT_FALSE(MediaDecoder::open(server.url("/v.mp4"), PixelFormat::RGBA8, &error, options));
    EXPECT_NE(error.find("404"), std::string::npos) << error;

    // The server closes the connection before the end of the body: the video ends with an error.
    server.setFault(Fault::ShortBody);
    auto decoder = MediaDecoder::open(server.url("/v.mp4"), PixelFormat::RGBA8, &error, options);
    ASSERT_TRUE(decoder) << error;
    VideoFrame frame;
    int count = 0;
    while (decoder->next(frame)) ++count;
    // The clip has 4 s * 25 = 100 frames: those before the cut must still come out, and not all
    // can. atEnd() is true here as well, so only error() tells a broken end from a normal one.
    EXPECT_GT(count, 10);
    EXPECT_LT(count, 100);
    EXPECT_TRUE(decoder->atEnd());
    EXPECT_TRUE(decoder->error().starts_with("cannot decode " + server.url("/v.mp4") + ": ")) << decoder->error();

    // The connection is reset: refused at once, or ended with an error once the reset is seen.
    server.setFault(Fault::DropMidBody);
    decoder = MediaDecoder::open(server.url("/v.mp4"), PixelFormat::RGBA8, &error, options);
    // Both outcomes are right, as it depends on timing whether the reset arrives during open() or
    // later.
    if (decoder) {
        while (decoder->next(frame)) {
        }
        EXPECT_NE(decoder->error(), "");
    } else {
        EXPECT_TRUE(error.starts_with("cannot open " + server.url("/v.mp4") + ": ")) << error;
    }

    // The server stops answering: the read gives up after the timeout.
    server.setFault(Fault::Stall);
    decoder = MediaDecoder::open(server.url("/v.mp4"), PixelFormat::RGBA8, &error, options);
    ASSERT_TRUE(decoder) << error;
    // Taken after open(), so the limit covers just the stalled reading; 5 s leaves ample room over
    // the 1 s timeout.
    const double before = seconds();
    while (decoder->next(frame)) {
    }
    EXPECT_NE(decoder->error().find("no answer within 1 s"), std::string::npos) << decoder->error();
    EXPECT_LT(seconds() - before, 5.0);

    // Another thread can interrupt a stalled read at once.
    options.networkTimeoutSeconds = 30;
    // With a 30 s timeout, an end within 5 s has to come from the interrupt.
    decoder = MediaDecoder::open(server.url("/v.mp4"), PixelFormat::RGBA8, &error, options);
    ASSERT_TRUE(decoder) << error;
    // The wait lets the reading below run into the stall first. The thread uses decoder by
    // reference, so decoder must not be replaced or released before the join.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        decoder->interrupt();
    });
    const double stalled = seconds();
    while (decoder->next(frame)) {
    }
    stopper.join();
    EXPECT_LT(seconds() - stalled, 5.0);
    EXPECT_NE(decoder->error().find("interrupted"), std::string::npos) << decoder->error();
}

}  // namespace
}  // namespace zk::test
