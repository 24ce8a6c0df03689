/*
 * Records from the virtual microphone into clips and checks the samples against a known input
 * file. The input is a stereo ramp at 16 kHz, so a correct recording has to mix to mono, resample
 * to the requested rate and follow the time passed to advance. After start, each advance writes
 * further into the clip; once the one-second input runs out, silence is recorded. Other tests
 * cover looping, restarting, a missing or broken input, and refused requests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio.h"
#include "test_support.h"
#include "wav_fixture.h"

namespace zk {
namespace {

// One second of stereo at 16 kHz: left a ramp, right its negative plus 0.5, so
// the mono mix is the constant-free ramp/2 + 0.25 and a wrong mix shows.
std::filesystem::path stereoRampWav(const test::TempDir& dir) {
    std::vector<float> values;
    for (int i = 0; i < 16000; ++i) {
        const float ramp = static_cast<float>(i) / 16000.0f * 0.8f;
        values.push_back(ramp);
        values.push_back(0.5f - ramp * 0.5f);
    }
    auto path = dir / "input.wav";
    // Stored as float so that no 16-bit rounding eats into the 1e-4 tolerance of the comparisons.
    test::writeWavFixture(path, values, 2, 16000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    return path;
}

// The value a mono recording should hold at a given time: the average of both channels, which
// works out as ramp / 4 + 0.25. At 0.5 s the ramp is 0.4 and the right channel 0.3, giving 0.35.
float expectedInput(double seconds) {
    if (seconds >= 1.0) return 0.0f;
    const float ramp = static_cast<float>(seconds) * 0.8f;
    return (ramp + 0.5f - ramp * 0.5f) / 2.0f;
}

TEST(VirtualMicrophone, FillsItsClipFromTheWavAsTimePasses) {
    test::TempDir dir;
    VirtualMicrophone mic({"Built-in Microphone", "USB"}, stereoRampWav(dir).string());
    ASSERT_FALSE(mic.inputError());
    EXPECT_EQ(mic.devices(), (std::vector<std::string>{"Built-in Microphone", "USB"}));

    auto clip = mic.start("USB", false, 2, 8000);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->lengthFrames(), 16000u);
    EXPECT_EQ(clip->channels(), 1);
    EXPECT_EQ(clip->frequency(), 8000);
    EXPECT_TRUE(mic.isRecording("USB"));
    EXPECT_FALSE(mic.isRecording("Built-in Microphone"));

    // One step is 8000 / 60 = 133.33 frames, so the fraction must carry over between calls;
    // dropping it each time would give 30 * 133 = 3990 instead of 4000.
    for (int i = 0; i < 30; ++i) mic.advance(1.0 / 60.0);  // half a second in frames
    EXPECT_EQ(mic.position("USB"), 4000u);
    auto data = clip->data();
    for (std::size_t k = 0; k < 4000; k += 97) EXPECT_NEAR(data[k], expectedInput(k / 8000.0), 1e-4) << k;
    for (std::size_t k = 4000; k < data.size(); ++k) ASSERT_EQ(data[k], 0.0f) << "not yet recorded: " << k;

    // Now at 1.5 s, or frame 12000. The input ended at 1 s, which is frame 8000, so frame 7990
    // still has sound and those from 8000 on are silent.
    mic.advance(1.0);  // past the end of the input: silence
    EXPECT_EQ(mic.position("USB"), 12000u);
    data = clip->data();
    EXPECT_GT(data[7990], 0.3f);
    for (std::size_t k = 8000; k < 12000; ++k) ASSERT_EQ(data[k], 0.0f) << k;

    // This reaches 2.25 s, beyond the 2 s clip. A stopped device reports position 0, and calling
    // end afterwards leaves the clip intact.
    mic.advance(0.75);  // the non-looping clip is full: recording stops by itself
    EXPECT_FALSE(mic.isRecording("USB"));
    EXPECT_EQ(mic.position("USB"), 0u);
    mic.end("USB");
    EXPECT_EQ(clip->lengthFrames(), 16000u);  // the clip keeps what was recorded
    EXPECT_GT(clip->data()[100], 0.0f);
}

TEST(VirtualMicrophone, HearsSilenceWithoutInputOrWithABadOne) {
    test::TempDir dir;
    test::writeFile(dir / "broken.wav", "RIFF????WAVEjunk");
    // The capture has to exist before the microphone, since the bad input is reported during
    // construction.
    test::LogCapture log;
    VirtualMicrophone bad({"Mic"}, (dir / "broken.wav").string());
    ASSERT_TRUE(bad.inputError());
    EXPECT_TRUE(log.contains("broken.wav"));
    VirtualMicrophone none({"Mic"});
    // Both go through the base interface and must behave alike: time still moves and the position
    // advances, with only zeros recorded.
    for (Microphone* mic : {static_cast<Microphone*>(&bad), static_cast<Microphone*>(&none)}) {
        auto clip = mic->start("", false, 1, 1000);  // empty name: the first device
        ASSERT_TRUE(clip);
        mic->advance(0.5);
        EXPECT_TRUE(mic->isRecording("Mic"));
        EXPECT_EQ(mic->position("Mic"), 500u);
        for (float v : clip->data()) ASSERT_EQ(v, 0.0f);
        mic->end("Mic");
        EXPECT_FALSE(mic->isRecording("Mic"));
    }
}

TEST(VirtualMicrophone, LoopingRecordingWrapsAndRestartRewinds) {
    test::TempDir dir;
    VirtualMicrophone mic({"Mic"}, stereoRampWav(dir).string());
    auto clip = mic.start("Mic", true, 1, 1000);
    // 1250 frames into a clip of 1000 wrap to position 250; frame 600 still holds the first pass.
    mic.advance(1.25);
    EXPECT_TRUE(mic.isRecording("Mic"));
    EXPECT_EQ(mic.position("Mic"), 250u);
    // Frames 0..249 were overwritten by the silence after the input's end.
    EXPECT_EQ(clip->data()[100], 0.0f);
    EXPECT_NEAR(clip->data()[600], expectedInput(0.6), 1e-4);

    // Started while the first recording is still running, without end: a new clip is handed out
    // and the old one is no longer the target.
    auto again = mic.start("Mic", false, 1, 1000);
    ASSERT_NE(again, clip);
    mic.advance(0.1);
    EXPECT_EQ(mic.position("Mic"), 100u);
    EXPECT_NEAR(again->data()[50], expectedInput(0.05), 1e-4);  // the input starts over
}

TEST(VirtualMicrophone, RefusesUnknownDevicesAndBadLengths) {
    VirtualMicrophone mic({"Built-in Microphone"});
    struct Case {
        const char* device;
        int length;
        int frequency;
    };
    for (Case c : {Case{"Other", 30, 44100}, Case{"Built-in Microphone", 0, 44100},
                   Case{"Built-in Microphone", 30, 0}, Case{"Built-in Microphone", -1, 44100}}) {
        test::LogCapture log;
        EXPECT_EQ(mic.start(c.device, false, c.length, c.frequency), nullptr) << c.device << " " << c.length;
        EXPECT_EQ(log.sink().records().at(0).level, LogLevel::Error);
        EXPECT_FALSE(mic.isRecording(c.device));
    }
    // With no devices, the empty name has no first device to stand for, so start returns null.
    VirtualMicrophone empty(std::vector<std::string>{});
    EXPECT_EQ(empty.start("", false, 1, 1000), nullptr);
}

}  // namespace
}  // namespace zk
