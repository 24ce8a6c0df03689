/*
 * Pins down which part of a recording is kept when the silence at its ends is cut off. The range
 * starts at the first loud value and ends just before the last loud one, so that last value is
 * dropped as well. One form takes a list of samples and shortens it in place; the other reads a
 * clip and returns a new one. When nothing is left, the result is a null clip and one log line.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio.h"
#include "test_support.h"
#include "voice/wav_writer.h"

namespace zk {
namespace {

struct TrimCase {
    std::vector<float> in;
    // A value is loud only if its magnitude is strictly greater than this.
    float min;
    std::vector<float> out;  // empty: no clip
};

// In the first case the loud values are at the indexes 2 and 3, so the range from 2 up to but not
// including 3 leaves just 0.2.
TEST(TrimSilence, CutsFromTheFirstLoudValueUpToTheLastLoudOne) {
    const TrimCase cases[] = {
        {{0, 0, 0.2f, 0.3f, 0, 0}, 0.0f, {0.2f}},
        {{0.2f, 0, 0.3f, 0}, 0.0f, {0.2f, 0}},
        {{0, -0.4f, 0.1f, 0, 0.6f}, 0.0f, {-0.4f, 0.1f, 0}},
        // A magnitude equal to the threshold is silence.
        {{0.1f, -0.1f, 0.5f, 0.1f, -0.7f, -0.1f}, 0.1f, {0.5f, 0.1f}},
        {{-0.5f, 0.05f, 0.05f, 0.5f, 0.05f}, 0.1f, {-0.5f, 0.05f, 0.05f}},
    };
    for (const auto& c : cases) {
        std::vector<float> samples = c.in;
        auto clip = SaveWavAudio::TrimSilence(samples, c.min, 1, 16000);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->data(), c.out);
        EXPECT_EQ(samples, c.out);  // the list is cut in place
        EXPECT_EQ(clip->name(), "TempClip");
        EXPECT_EQ(clip->channels(), 1);
        EXPECT_EQ(clip->frequency(), 16000);
        EXPECT_FALSE(clip->isStreaming());
    }
}

TEST(TrimSilence, NothingLeftGivesNoClipAndTheErrorLine) {
    const TrimCase cases[] = {
        {{0, 0, 0, 0}, 0.0f, {}},
        {{}, 0.0f, {}},
        {{0.1f, -0.1f}, 0.1f, {}},
        // One loud value only: the trailing cut removes it too.
        {{0, 0.5f, 0}, 0.0f, {}},
        {{0.5f}, 0.0f, {}},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        std::vector<float> samples = c.in;
        EXPECT_EQ(SaveWavAudio::TrimSilence(samples, c.min, 1, 44100), nullptr);
        ASSERT_EQ(log.texts().size(), 1u);
        EXPECT_EQ(log.texts()[0].rfind("Error: ", 0), 0u) << log.texts()[0];
        // The prefix "Error: " is 7 characters long, so a longer line proves that a reason follows
        // it.
        EXPECT_GT(log.texts()[0].size(), 7u);
        // Despite its prefix the line is logged at Info level.
        EXPECT_EQ(log.sink().records()[0].level, LogLevel::Info);
    }
}

TEST(TrimSilence, ClipFormReadsTheClipAndLeavesItAlone) {
    // A microphone clip stopped early: sound, then the zeros up to the full length.
    auto mic = AudioClip::create("Microphone", 8, 1, 44100);
    const float recorded[] = {0, 0.3f, -0.2f, 0.4f, 0.1f};
    // Only five of the eight frames are filled. The last loud one is at index 4, so the indexes 1
    // to 3 survive.
    mic->setData(recorded, 5, 0);
    auto trimmed = SaveWavAudio::TrimSilence(*mic, 0.0f);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->data(), (std::vector<float>{0.3f, -0.2f, 0.4f}));
    EXPECT_EQ(trimmed->frequency(), 44100);
    EXPECT_EQ(mic->lengthFrames(), 8u);
    EXPECT_FLOAT_EQ(mic->data()[4], 0.1f);
}

TEST(TrimSilence, StreamFlagIsPassedOnAndThe3DFlagIgnored) {
    std::vector<float> samples = {0.2f, 0.2f, 0.2f};
    auto clip = SaveWavAudio::TrimSilence(samples, 0.0f, 1, 8000, true, true);
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->isStreaming());
    EXPECT_EQ(clip->lengthFrames(), 2u);
}

// A frame is loud if either channel is. Frames 1 and 3 are the first and last loud ones, so frames
// 1 and 2 stay, with their quiet channel values intact.
TEST(TrimSilence, MultiChannelDataIsCutByWholeFrames) {
    // Frames: (0,0) (0,0.5) (0.2,0) (0,0.3) (0,0)
    std::vector<float> samples = {0, 0, 0, 0.5f, 0.2f, 0, 0, 0.3f, 0, 0};
    auto clip = SaveWavAudio::TrimSilence(samples, 0.0f, 2, 8000);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->lengthFrames(), 2u);
    EXPECT_EQ(clip->data(), (std::vector<float>{0, 0.5f, 0.2f, 0}));
}

}  // namespace
}  // namespace zk
