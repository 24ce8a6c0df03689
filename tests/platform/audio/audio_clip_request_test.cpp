#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio.h"
#include "test_support.h"
#include "wav_fixture.h"

namespace zk {
namespace {

TEST(AudioClipRequest, LoadsALocalWavFile) {
    test::TempDir dir;
    std::vector<float> values(1000);
    // The 0.7 peak keeps the sine inside full scale, so the 16-bit fixture does not clip and the
    // small rounding tolerance below is enough.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(static_cast<float>(i) * 0.05f) * 0.7f;
    test::writeWavFixture(dir / "msg_1.wav", values, 1, 22050);

    auto request = AudioClipRequest::get("file://" + (dir / "msg_1.wav").string());
    ASSERT_TRUE(request->isDone());
    ASSERT_FALSE(request->hasError()) << request->error();
    auto clip = request->clip();
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->loadData());
    EXPECT_EQ(clip->loadState(), AudioClip::LoadState::Loaded);
    EXPECT_EQ(clip->name(), "msg_1");
    EXPECT_EQ(clip->lengthFrames(), 1000u);
    EXPECT_EQ(clip->channels(), 1);
    EXPECT_EQ(clip->frequency(), 22050);
    auto data = clip->data();
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_NEAR(data[i], values[i], 2.0 / 32768) << i;  // 16-bit steps, scaled differently on write and read
}

TEST(AudioClipRequest, KeepsTheChannelsOfAStereoFile) {
    test::TempDir dir;
    // Float samples are stored unrounded, so the data can be compared exactly; the four values
    // make two stereo frames.
    test::writeWavFixture(dir / "s.wav", {0.5f, -0.5f, 0.25f, -0.25f}, 2, 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    auto clip = AudioClipRequest::get("file://" + (dir / "s.wav").string())->clip();
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->lengthFrames(), 2u);
    EXPECT_EQ(clip->data(), (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));
}

TEST(AudioClipRequest, BadUrlsAndFilesGiveTheErrorState) {
    test::TempDir dir;
    test::writeFile(dir / "text.wav", "this is not a sound file at all, just some words");
    test::writeFile(dir / "empty.wav", "");
    // Unlike empty.wav, this one has a WAV header but zero frames, so it fails for lack of audio.
    test::writeWavFixture(dir / "noframes.wav", {}, 1, 44100);
    std::filesystem::create_directory(dir / "folder.wav");
    struct Case {
        std::string url;
        std::string errorPart;
    };
    // The relative URL leaves relative/msg_1.wav after the scheme, without the leading slash of an
    // absolute path.
    const Case cases[] = {
        {"http://127.0.0.1:1/msg_1.wav", "only file://"},
        {"msg_1.wav", "only file://"},
        {"file://relative/msg_1.wav", "absolute path"},
        {"file://" + (dir / "missing.wav").string(), "file not found"},
        {"file://" + (dir / "folder.wav").string(), "not a regular file"},
        {"file://" + (dir / "text.wav").string(), "text.wav"},
        {"file://" + (dir / "empty.wav").string(), "empty.wav"},
        {"file://" + (dir / "noframes.wav").string(), "holds no audio"},
    };
    for (const auto& c : cases) {
        auto request = AudioClipRequest::get(c.url);
        EXPECT_TRUE(request->isDone()) << c.url;
        EXPECT_TRUE(request->hasError()) << c.url;
        EXPECT_EQ(request->clip(), nullptr) << c.url;
        EXPECT_NE(request->error().find(c.errorPart), std::string::npos) << c.url << ": " << request->error();
        EXPECT_EQ(request->url(), c.url);
    }
}

}  // namespace
}  // namespace zk
