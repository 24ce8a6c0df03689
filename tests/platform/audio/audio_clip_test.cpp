/*
 * Pins down the rules of a clip's sample buffer: which shapes create refuses, what a new clip
 * reports, and how setData and getData address it. Counts are in single values while offsets are
 * in frames, so with two channels offset 3 means value 6. A refused call returns null or false,
 * logs, and leaves the stored samples as they were.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio.h"
#include "test_support.h"

namespace zk {
namespace {

struct BadClip {
    std::size_t frames;
    int channels;
    int frequency;
};

TEST(AudioClip, RefusesEmptyAndMalformedClips) {
    // The last case is about overflow: 2^62 frames times 4 channels is 2^64, which wraps to 0 in a
    // 64-bit size_t.
    const BadClip cases[] = {{0, 1, 44100}, {10, 0, 44100}, {10, -2, 44100}, {10, 1, 0}, {10, 1, -8000},
                             {std::size_t{1} << 62, 4, 44100}};
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(AudioClip::create("bad", c.frames, c.channels, c.frequency), nullptr)
            << c.frames << " frames, " << c.channels << " channels, " << c.frequency << " Hz";
        ASSERT_EQ(log.sink().records().size(), 1u);
        EXPECT_EQ(log.sink().records()[0].level, LogLevel::Error);
    }
}

TEST(AudioClip, DescribesItself) {
    // 22050 frames at 44100 Hz last 0.5 s whatever the channel count, while the buffer holds 22050
    // * 2 = 44100 values, zero until written.
    auto clip = AudioClip::create("voice", 22050, 2, 44100, true);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->name(), "voice");
    EXPECT_EQ(clip->samples(), 22050u);
    EXPECT_EQ(clip->lengthFrames(), 22050u);
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->frequency(), 44100);
    EXPECT_FLOAT_EQ(clip->length(), 0.5f);
    EXPECT_TRUE(clip->isStreaming());
    EXPECT_EQ(clip->loadState(), AudioClip::LoadState::Loaded);
    EXPECT_TRUE(clip->loadData());
    EXPECT_EQ(clip->data(), std::vector<float>(44100, 0.0f));
}

TEST(AudioClip, OffsetsCountWholeFrames) {
    auto clip = AudioClip::create("stereo", 10, 2, 1000);
    ASSERT_TRUE(clip);
    const float in[] = {0.1f, 0.2f, 0.3f, 0.4f};
    ASSERT_TRUE(clip->setData(in, 4, 3));  // frames 3 and 4 = values 6..9
    std::vector<float> expected(20, 0.0f);
    std::copy(std::begin(in), std::end(in), expected.begin() + 6);
    EXPECT_EQ(clip->data(), expected);

    float out[3] = {};
    ASSERT_TRUE(clip->getData(out, 3, 4));  // values 8, 9, 10
    EXPECT_FLOAT_EQ(out[0], 0.3f);
    EXPECT_FLOAT_EQ(out[1], 0.4f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    // The last two values fit exactly; one more does not.
    EXPECT_TRUE(clip->getData(out, 2, 9));
}

TEST(AudioClip, RefusesRangesPastTheEndAndKeepsItsData) {
    auto clip = AudioClip::create("stereo", 10, 2, 1000);
    ASSERT_TRUE(clip);
    std::vector<float> ones(20, 1.0f);
    ASSERT_TRUE(clip->setData(ones.data(), ones.size(), 0));
    // Longer than the largest count below, and 0.5 rather than 1, so a write that slipped through
    // would show in the final comparison.
    std::vector<float> big(40, 0.5f);
    struct Range {
        std::size_t count, offset;
    };
    // The clip holds 20 values. Offset 9 starts at value 18, so 3 more reach 21; offset 11 is past
    // the end even for a count of 0.
    for (Range r : {Range{3, 9}, Range{21, 0}, Range{1, 10}, Range{0, 11}, Range{1, std::size_t(-1) / 2}}) {
        test::LogCapture log;
        EXPECT_FALSE(clip->setData(big.data(), r.count, r.offset)) << r.count << "@" << r.offset;
        EXPECT_FALSE(clip->getData(big.data(), r.count, r.offset)) << r.count << "@" << r.offset;
        EXPECT_EQ(log.count("cannot"), 2u);
    }
    EXPECT_EQ(clip->data(), ones);
}

}  // namespace
}  // namespace zk
