// The media module: a missing or broken module file is refused with a clear line, and the built
// module (linked beside this test program as it is built beside zarvik) is found, loaded once
// and decodes and encodes through FFmpeg.

#include "platform/video/media_module_loader.h"

#include <dlfcn.h>

#include <exception>
#include <fstream>

#include <gtest/gtest.h>

#include "clip_fixture.h"
#include "support/test_support.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// A real shared object that is not the media module: the C++ library this test runs on.
fs::path someOtherSharedObject() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&std::terminate), &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

TEST(MediaModule, AMissingOrBrokenModuleIsRefusedWithAClearLine) {
    TempDir dir;
    std::ofstream(dir / "garbage.so") << "this is no shared object";
    std::ofstream(dir / "empty.so");
    const fs::path other = someOtherSharedObject();
    ASSERT_FALSE(other.empty());
    struct Case {
        fs::path module;
        std::string says;
    } cases[] = {{dir / "missing.so", "cannot be loaded"},
                 {dir / "garbage.so", "cannot be loaded"},
                 {dir / "empty.so", "cannot be loaded"},
                 {other, "is not a media module of this program"}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(MediaModule::load(c.module, &error)) << c.module;
        EXPECT_EQ(error.rfind("the media module " + c.module.string() + " ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.module << ": " << error;
    }
}

TEST(MediaModule, TheBuiltModuleIsFoundOnceAndDecodesAndEncodes) {
    std::string error;
    const MediaModule* module = MediaModule::find(&error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(MediaModule::find(&error), module);

    TempDir dir;
    const auto made = dir / "made.mp4";
    auto encoder = media::MediaEncoder::create(made, {.width = 64, .height = 32, .frameRate = 10}, &error);
    ASSERT_TRUE(encoder) << error;
    std::vector<std::uint8_t> rgb(64 * 32 * 3, 200);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(encoder->write(rgb.data(), &error)) << error;
    ASSERT_TRUE(encoder->finish(&error)) << error;

    auto decoder = media::MediaDecoder::open(made.string(), media::PixelFormat::RGB8, &error);
    ASSERT_TRUE(decoder) << error;
    EXPECT_EQ(decoder->width(), 64);
    media::VideoFrame frame;
    int frames = 0;
    while (decoder->next(frame)) {
        EXPECT_NEAR(frame.pixels[3 * (16 * 64 + 32)], 200, 4);
        ++frames;
    }
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(decoder->error(), "");
}

}  // namespace
}  // namespace zk::test
