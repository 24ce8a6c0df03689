// The camera kind on real files: intrinsics from numbers and calibration files, the framing of
// a frame on the screen, and frames from folders, stills and videos, with the fallback taking
// over when the camera fails.

#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "platform/camera.h"
#include "platform/log.h"
#include "test_support.h"

namespace zk {
namespace {

// A picture of one colour in a PNG or a JPEG file (by its extension).
void writeSolid(const std::filesystem::path& file, int w, int h, glm::u8vec3 rgb) {
    render::Texture t = render::Texture::filled(w, h, {rgb, 255});
    const std::vector<std::uint8_t> bytes = file.extension() == ".png" ? t.encodePng(nullptr) : t.encodeJpeg(90, nullptr);
    ASSERT_FALSE(bytes.empty()) << file;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

glm::u8vec4 firstPixel(const CameraFeed& feed) { return feed.frame()->image->pixel(0, 0); }

TEST(CameraIntrinsics, ParsesNumbersAndRefusesBadOnes) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"500,510,320.5,240", true}, {" 500 , 500 , 320 , 240", true}, {"500,500,320", false},
                 {"500,500,320,240,1", false}, {"0,500,320,240", false},      {"-5,500,320,240", false},
                 {"500,500,x,240", false}};
    for (const auto& c : cases) {
        std::string error;
        auto k = parseIntrinsics(c.text, &error);
        EXPECT_EQ(k.has_value(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
    auto k = parseIntrinsics("500,510,320.5,240", nullptr);
    ASSERT_TRUE(k);
    EXPECT_DOUBLE_EQ(k->fx, 500);
    EXPECT_DOUBLE_EQ(k->fy, 510);
    EXPECT_DOUBLE_EQ(k->cx, 320.5);
    EXPECT_DOUBLE_EQ(k->cy, 240);
}

TEST(CameraIntrinsics, ReadsOpenCvCalibrationOutputAndScalesToTheFrame) {
    test::TempDir dir;
    const auto file = (dir.path() / "calibration.yml").string();
    {
        cv::FileStorage fs(file, cv::FileStorage::WRITE);
        fs << "image_width" << 1280 << "image_height" << 720;
        fs << "camera_matrix" << cv::Mat(cv::Matx33d(900, 0, 639.5, 0, 905, 359.5, 0, 0, 1));
        fs << "distortion_coefficients" << cv::Mat::zeros(1, 5, CV_64F);
    }
    std::string error;
    auto k = parseIntrinsics(file, &error);
    ASSERT_TRUE(k) << error;
    EXPECT_DOUBLE_EQ(k->fx, 900);
    EXPECT_EQ(k->width, 1280);
    // Frames of half the size: focal lengths halve, the centre stays the centre.
    const CameraIntrinsics half = k->scaledTo(640, 360);
    EXPECT_DOUBLE_EQ(half.fx, 450);
    EXPECT_DOUBLE_EQ(half.fy, 452.5);
    EXPECT_DOUBLE_EQ(half.cx, 319.5);
    EXPECT_DOUBLE_EQ(half.cy, 179.5);

    std::ofstream(dir.path() / "plain.json") << R"({"fx": 700, "fy": 700, "cx": 320, "cy": 240})";
    EXPECT_TRUE(parseIntrinsics((dir.path() / "plain.json").string(), nullptr));
    std::ofstream(dir.path() / "broken.json") << "{not json";
    EXPECT_FALSE(parseIntrinsics((dir.path() / "broken.json").string(), &error));
    EXPECT_NE(error.find("broken.json"), std::string::npos) << error;
    EXPECT_FALSE(parseIntrinsics((dir.path() / "missing.yml").string(), &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST(CameraIntrinsics, SixtyDegreesAcrossTheFrameByDefault) {
    const auto k = CameraIntrinsics::fromFieldOfView(640, 480);
    EXPECT_NEAR(k.fx, 320.0 / std::tan(30.0 * 3.14159265358979 / 180.0), 1e-9);
    EXPECT_DOUBLE_EQ(k.cx, 319.5);
    EXPECT_DOUBLE_EQ(k.cy, 239.5);
}

// Where the framing's projection puts a camera-space point, in viewport pixels from the top-left.
glm::dvec2 projectToViewport(const CameraFraming& f, glm::dvec3 cv, int vw, int vh) {
    const glm::dvec4 eye(cv.x, -cv.y, -cv.z, 1.0);  // OpenCV camera axes to eye axes
    const glm::dvec4 clip = glm::dmat4(f.projection) * eye;
    const glm::dvec2 ndc(clip.x / clip.w, clip.y / clip.w);
    return {(ndc.x + 1.0) * 0.5 * vw, (1.0 - ndc.y) * 0.5 * vh};
}

TEST(CameraFraming, TheProjectionPutsAPointWhereItsFramePixelIsDrawn) {
    // A 640x480 frame on a 1280x720 screen: scaled by 2 to the screen's width, 60 frame rows
    // cut off at the top and at the bottom.
    const CameraIntrinsics k{600, 610, 300, 250, 640, 480};
    const CameraFraming f = frameOnViewport(k, 640, 480, 1280, 720, 0.1f, 100.0f);
    EXPECT_NEAR(f.uv.x, 0.0, 1e-6);
    EXPECT_NEAR(f.uv.z, 1.0, 1e-6);
    EXPECT_NEAR(f.uv.y, 60.0 / 480.0, 1e-6);
    EXPECT_NEAR(f.uv.w, 420.0 / 480.0, 1e-6);
    for (glm::dvec3 p : {glm::dvec3(0, 0, 1), glm::dvec3(0.2, -0.1, 0.8), glm::dvec3(-0.3, 0.15, 2.5)}) {
        const double u = k.fx * p.x / p.z + k.cx, v = k.fy * p.y / p.z + k.cy;  // frame pixel (centre convention)
        const glm::dvec2 expected(2.0 * (u + 0.5), 2.0 * (v + 0.5 - 60.0));
        const glm::dvec2 seen = projectToViewport(f, p, 1280, 720);
        EXPECT_NEAR(seen.x, expected.x, 1e-3);
        EXPECT_NEAR(seen.y, expected.y, 1e-3);
    }
    // A tall viewport crops the sides instead.
    const CameraFraming tall = frameOnViewport(k, 640, 480, 480, 800, 0.1f, 100.0f);
    EXPECT_NEAR(tall.uv.y, 0.0, 1e-6);
    EXPECT_GT(tall.uv.x, 0.1);
    EXPECT_NEAR(tall.uv.x + tall.uv.z, 1.0, 1e-6);
}

TEST(CameraSources, AFramesFolderPlaysInNameOrderAndLoopsOrEnds) {
    test::TempDir dir;
    writeSolid(dir.path() / "frame_002.png", 8, 6, {255, 0, 0});  // red
    writeSolid(dir.path() / "frame_000.png", 8, 6, {0, 0, 255});  // blue
    writeSolid(dir.path() / "frame_001.jpg", 8, 6, {0, 255, 0});  // green (JPEG)
    std::ofstream(dir.path() / "notes.txt") << "not a frame";
    for (bool loop : {true, false}) {
        std::string error;
        auto source = openCameraSource(dir.str(), loop, &error);
        ASSERT_TRUE(source) << error;
        CameraFeed feed(true);
        feed.setHoldLastFrame(false);
        feed.setSource(std::move(source));
        std::vector<int> reds;
        for (int i = 0; i < 4; ++i) {
            const bool fresh = feed.advance(i / 30.0);
            if (!loop && i == 3) {
                EXPECT_FALSE(fresh);
                EXPECT_TRUE(feed.ended());
                EXPECT_GT(firstPixel(feed).r, 200);  // the last frame stays
                continue;
            }
            ASSERT_TRUE(fresh) << i;
            EXPECT_EQ(feed.frame()->index, i);
            reds.push_back(firstPixel(feed).r > 200 ? 1 : firstPixel(feed).g > 200 ? 2 : 3);
        }
        const std::vector<int> expected = loop ? std::vector<int>{3, 2, 1, 3} : std::vector<int>{3, 2, 1};
        EXPECT_EQ(reds, expected);
    }
    // Held at its end (the application's camera), the last frame goes on as new frames.
    CameraFeed held(true);
    held.setSource(openCameraSource(dir.str(), false, nullptr));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(held.advance(i / 30.0)) << i;
    EXPECT_TRUE(held.ended());
    EXPECT_EQ(held.frame()->index, 4);
    EXPECT_GT(firstPixel(held).r, 200);
}

TEST(CameraSources, OneTextureCarriesEveryFrameWithItsRevisionAndIntrinsics) {
    test::TempDir dir;
    for (int i = 0; i < 3; ++i) writeSolid(dir.path() / ("f" + std::to_string(i) + ".png"), 64, 48, {0, 0, 0});
    CameraFeed feed(true);
    feed.setSource(openCameraSource(dir.str(), true, nullptr));
    ASSERT_TRUE(feed.advance(0));
    const render::Texture* first = feed.frame()->image.get();
    const auto revision = first->revision;
    ASSERT_TRUE(feed.advance(1.0 / 30));
    EXPECT_EQ(feed.frame()->image.get(), first);
    EXPECT_EQ(feed.frame()->image->revision, revision + 1);
    EXPECT_EQ(feed.frame()->image->format, render::Texture::Format::RGB8);
    EXPECT_NEAR(feed.frame()->intrinsics.fx, CameraIntrinsics::fromFieldOfView(64, 48).fx, 1e-9);
    feed.setIntrinsics(CameraIntrinsics{100, 100, 31.5, 23.5, 0, 0});
    feed.advance(2.0 / 30);
    EXPECT_DOUBLE_EQ(feed.frame()->intrinsics.fx, 100);
}

TEST(CameraSources, AStillIsEveryFrameOfACameraHeldStill) {
    test::TempDir dir;
    const auto file = dir.path() / "still.jpg";
    writeSolid(file, 16, 12, {0, 255, 0});
    CameraFeed feed(true);
    feed.setSource(openCameraSource(file.string(), true, nullptr));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(feed.advance(i / 60.0)) << i;
    EXPECT_EQ(feed.frame()->index, 2);
    EXPECT_GT(firstPixel(feed).g, 200);
    // Without holding (a tool reading every frame) it ends after its frame.
    CameraFeed once(true);
    once.setHoldLastFrame(false);
    once.setSource(openCameraSource(file.string(), false, nullptr));
    EXPECT_TRUE(once.advance(0));
    EXPECT_FALSE(once.advance(1));
    EXPECT_TRUE(once.ended());
}

TEST(CameraSources, BadInputIsRefusedWithAClearMessage) {
    test::TempDir dir;
    std::ofstream(dir.path() / "broken.png") << "not a png at all";
    std::ofstream(dir.path() / "clip.mp4") << "not a video at all";
    std::filesystem::create_directories(dir.path() / "empty");
    struct Case {
        std::string input;
        std::string says;
    } cases[] = {{(dir.path() / "missing.mp4").string(), "does not exist"},
                 {(dir.path() / "broken.png").string(), "is not a PNG or JPEG image"},
                 {(dir.path() / "clip.mp4").string(), "cannot play the video"},
                 {(dir.path() / "empty").string(), "holds no PNG or JPEG frame"},
                 {"/dev/video-none", "cannot open the camera device /dev/video-none"},
                 {"", "no camera given"}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(openCameraSource(c.input, true, &error)) << c.input;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.input << ": " << error;
    }
}

// A y4m clip of a few frames whose luma says its number (4:2:0, neutral chroma); the decoder
// reads it as studio range, so luma L shows as (L - 16) * 255 / 219.
int shown(int luma) { return (luma - 16) * 255 / 219; }
void writeClip(const std::filesystem::path& file, int frames) {
    std::ofstream out(file, std::ios::binary);
    out << "YUV4MPEG2 W32 H16 F10:1 Ip A1:1 C420jpeg\n";
    for (int i = 0; i < frames; ++i) {
        out << "FRAME\n";
        out << std::string(32 * 16, static_cast<char>(40 + 60 * i)) << std::string(16 * 8 * 2, static_cast<char>(128));
    }
}

TEST(CameraSources, AVideoFileGoesFrameByFrameOnTheDeterministicClock) {
    test::TempDir dir;
    const auto clip = dir.path() / "clip.y4m";
    writeClip(clip, 3);
    std::string error;
    auto source = openCameraSource(clip.string(), false, &error);
    ASSERT_TRUE(source) << error;
    CameraFeed feed(true);
    feed.setHoldLastFrame(false);
    feed.setSource(std::move(source));
    std::vector<int> grey;
    while (feed.advance(0)) grey.push_back(firstPixel(feed).g);
    ASSERT_EQ(grey.size(), 3u);
    EXPECT_NEAR(grey[0], shown(40), 3);
    EXPECT_NEAR(grey[1], shown(100), 3);
    EXPECT_NEAR(grey[2], shown(160), 3);
    EXPECT_TRUE(feed.ended());
}

TEST(CameraSources, OnTheRealTimeClockAVideoKeepsItsOwnRate) {
    test::TempDir dir;
    const auto clip = dir.path() / "clip.y4m";
    writeClip(clip, 3);  // 10 frames a second
    CameraFeed feed(false);
    feed.setSource(openCameraSource(clip.string(), true, nullptr));
    EXPECT_TRUE(feed.advance(5.0));    // the first frame at the start
    EXPECT_FALSE(feed.advance(5.05));  // not yet the second
    EXPECT_TRUE(feed.advance(5.11));
    EXPECT_NEAR(firstPixel(feed).g, shown(100), 3);
    EXPECT_TRUE(feed.advance(5.35));  // late: the third frame is skipped, the loop's first shows
    EXPECT_NEAR(firstPixel(feed).g, shown(40), 3);
}

// A source that delivers one frame and then fails, as a camera that is unplugged.
class Unplugged : public CameraSource {
public:
    std::string describe() const override { return "webcam /dev/video7"; }
    Read read(double, bool, render::Texture& into, std::string* error) override {
        if (calls_++ == 0) {
            into = render::Texture::filled(4, 4, {255, 0, 0, 255});
            into.format = render::Texture::Format::RGBA8;
            return Read::NewFrame;
        }
        *error = "the device stopped delivering frames (disconnected?)";
        return Read::Failed;
    }

private:
    int calls_ = 0;
};

TEST(CameraFeedTest, ACameraThatFailsGivesOneLineAndTheFallbackTakesOver) {
    auto sink = std::make_shared<MemorySink>();
    Logger::addSink(sink);
    CameraFeed feed(true);
    feed.setSource(std::make_unique<Unplugged>());
    auto table = std::make_unique<ComposedCameraSource>("the drawn table", 50.0f);
    ComposedCameraSource* shown = table.get();
    shown->show(render::Texture::filled(8, 6, {0, 0, 255, 255}));
    feed.setFallback(std::move(table));
    // The stand-in's picture was read once already (as while no camera ran).
    render::Texture scratch;
    ASSERT_EQ(shown->read(0, true, scratch, nullptr), CameraSource::Read::NewFrame);
    EXPECT_TRUE(feed.advance(0));
    EXPECT_EQ(firstPixel(feed).r, 255);
    EXPECT_FALSE(feed.advance(1));  // fails: no frame this time
    EXPECT_TRUE(feed.usingFallback());
    EXPECT_EQ(feed.frame(), nullptr);
    EXPECT_TRUE(feed.advance(2));
    EXPECT_EQ(firstPixel(feed).b, 255);
    // The drawn table brings its own lens.
    EXPECT_NEAR(feed.frame()->intrinsics.fy, 3.0 / std::tan(25.0 * 3.14159265358979 / 180.0), 1e-6);
    Logger::removeSink(sink);
    EXPECT_EQ(sink->count("Camera webcam /dev/video7: the device stopped delivering frames (disconnected?); showing the drawn table instead"),
              1u);
}

}  // namespace
}  // namespace zk
