/*
 * Drives voices through the virtual output, where time moves only when a test calls advance or
 * render, so positions and mixed samples can be predicted. A voice gets a clip, is played, and is
 * then checked for its position, its playing state or what it adds to the mix. Constant-valued
 * clips make each mix a simple sum. The factory tests steer SDL through its driver variable, to
 * force the fallback to the virtual devices and to run a device output that keeps its own clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "test_support.h"

namespace zk {
namespace {

// Fills the whole clip with one value, so its share of a mix does not depend on the position. The
// arguments must be ones that create accepts, because the clip is used straight away.
std::shared_ptr<AudioClip> constantClip(const std::string& name, std::size_t frames, int frequency, float value,
                                        int channels = 1) {
    auto clip = AudioClip::create(name, frames, channels, frequency);
    std::vector<float> values(frames * channels, value);
    clip->setData(values.data(), values.size(), 0);
    return clip;
}

TEST(VirtualAudioOutput, PositionFollowsGameTimeAndStopsAtTheEnd) {
    VirtualAudioOutput output;
    auto voice = output.createVoice();
    voice->setClip(constantClip("one second", 100, 100, 0.5f));
    voice->play();
    output.advance(0.5);
    EXPECT_TRUE(voice->isPlaying());
    EXPECT_NEAR(voice->time(), 0.5, 1e-9);
    output.advance(0.49);
    EXPECT_TRUE(voice->isPlaying());
    // The total is now 0.5 + 0.49 + 0.02 = 1.01 s, just past the end of the one-second clip; the
    // position then returns to 0.
    output.advance(0.02);
    EXPECT_FALSE(voice->isPlaying());
    EXPECT_EQ(voice->time(), 0.0);
    EXPECT_TRUE(voice->clip());  // the clip stays assigned after it ends
}

TEST(VirtualAudioOutput, PitchScalesTheAdvance) {
    struct Case {
        float pitch;
        double stillPlayingAt;
        double stoppedAt;
    };
    // The clip lasts 1 s at pitch 1, so it ends after 1 / pitch seconds: 0.5 s at pitch 2 and 2 s
    // at pitch 0.5. The two times of each case lie on either side of that end.
    for (Case c : {Case{2.0f, 0.45, 0.55}, Case{0.5f, 1.9, 2.1}, Case{1.0f, 0.95, 1.05}}) {
        VirtualAudioOutput output;
        auto voice = output.createVoice();
        voice->setClip(constantClip("clip", 1000, 1000, 0.1f));
        voice->setPitch(c.pitch);
        voice->play();
        output.advance(c.stillPlayingAt);
        EXPECT_TRUE(voice->isPlaying()) << "pitch " << c.pitch;
        EXPECT_NEAR(voice->time(), c.stillPlayingAt * c.pitch, 1e-6);
        output.advance(c.stoppedAt - c.stillPlayingAt);
        EXPECT_FALSE(voice->isPlaying()) << "pitch " << c.pitch;
    }
}

TEST(VirtualAudioOutput, PauseHoldsThePositionAndStopRewinds) {
    VirtualAudioOutput output;
    auto voice = output.createVoice();
    voice->setClip(constantClip("clip", 1000, 1000, 0.1f));
    voice->play();
    output.advance(0.3);
    voice->pause();
    EXPECT_FALSE(voice->isPlaying());
    // Much longer than the clip, so a pause that let time through would end it.
    output.advance(5.0);
    EXPECT_NEAR(voice->time(), 0.3, 1e-9);
    voice->unpause();
    EXPECT_TRUE(voice->isPlaying());
    output.advance(0.2);
    EXPECT_NEAR(voice->time(), 0.5, 1e-9);
    voice->stop();
    EXPECT_FALSE(voice->isPlaying());
    EXPECT_EQ(voice->time(), 0.0);
    voice->play();  // from the start again
    output.advance(0.1);
    EXPECT_NEAR(voice->time(), 0.1, 1e-9);
}

TEST(VirtualAudioOutput, OneShotsOverlapAndKeepTheClip) {
    VirtualAudioOutput output;
    auto voice = output.createVoice();
    auto main = constantClip("main", 100, 100, 0.1f);
    auto shot = constantClip("shot", 50, 100, 0.25f);
    voice->setClip(main);
    voice->playOneShot(shot);
    output.advance(0.25);
    voice->playOneShot(shot, 0.5f);  // overlaps the first one
    // The assigned clip was never started with play, so the voice counts as playing because of its
    // one-shots alone.
    EXPECT_TRUE(voice->isPlaying());
    EXPECT_EQ(voice->clip(), main);

    // Both shots are heard together: 0.25 + 0.5 * 0.25, on both output channels.
    std::vector<float> out(2 * 10);
    // Rendering moves time too: 10 frames at 100 Hz are 0.1 s. The first shot goes from 0.25 to
    // 0.35 s here, and the next advance of 0.16 s takes it to 0.51 s, past its end.
    output.render(out.data(), 10, 2, 100);
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.375f);

    output.advance(0.16);  // the first shot (0.5 s) has ended, the second goes on
    EXPECT_TRUE(voice->isPlaying());
    output.render(out.data(), 10, 2, 100);
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.125f);
    // The second shot has had 0.1 + 0.16 + 0.1 = 0.36 s; 0.2 s more takes it to 0.56 s, past its
    // 0.5 s.
    output.advance(0.2);
    EXPECT_FALSE(voice->isPlaying());
    EXPECT_EQ(voice->clip(), main);
}

TEST(VirtualAudioOutput, RenderMixesVolumeResamplesAndEndsWithTheClip) {
    VirtualAudioOutput output;
    auto voice = output.createVoice();
    // A ramp at 50 Hz rendered at 100 Hz: every second output frame lies halfway.
    auto clip = AudioClip::create("ramp", 4, 1, 50);
    const float ramp[] = {0.0f, 0.2f, 0.4f, 0.6f};
    clip->setData(ramp, 4, 0);
    voice->setClip(clip);
    voice->setVolume(0.5f);
    voice->play();
    // Filled with -1 so that the frames after the clip's end must be written as silence, not
    // merely left alone.
    std::vector<float> out(12, -1.0f);
    output.render(out.data(), 12, 1, 100);
    // Each output frame moves half a clip frame. Output 1 lies between 0 and 0.2, giving 0.1,
    // halved by the volume to 0.05. Output 7 is at position 3.5 with no following frame, so the
    // last value holds: 0.6 * 0.5 = 0.3. Output 8 is at position 4, the end.
    const float expected[] = {0.0f, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(out[i], expected[i], 1e-6) << i;
    EXPECT_FALSE(voice->isPlaying());
}

TEST(VirtualAudioOutput, LoopingVoiceWrapsRound) {
    VirtualAudioOutput output;
    auto voice = output.createVoice();
    voice->setClip(constantClip("clip", 100, 100, 0.1f));
    voice->setLoop(true);
    voice->play();
    // Two whole rounds of the 1 s clip and a quarter: the position keeps only the remainder.
    output.advance(2.25);
    EXPECT_TRUE(voice->isPlaying());
    EXPECT_NEAR(voice->time(), 0.25, 1e-9);
}

TEST(VirtualAudioOutput, DroppedVoicesAreForgotten) {
    VirtualAudioOutput output;
    auto kept = output.createVoice();
    kept->setClip(constantClip("clip", 100, 100, 0.2f));
    kept->play();
    {
        auto dropped = output.createVoice();
        dropped->setClip(constantClip("other", 100, 100, 0.3f));
        dropped->play();
    }
    std::vector<float> out(4);
    output.render(out.data(), 4, 1, 100);
    // If the dropped voice were still mixed in, the sum would be 0.2 + 0.3 = 0.5.
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.2f);
}

TEST(AudioOutputFactory, FallsBackToTheVirtualOutputWithALogLine) {
    EXPECT_FALSE(createAudioOutput(false)->isDevice());

    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    test::LogCapture log;
    // SDL picks its driver from the environment when audio is initialised, so the variable is set
    // just around this call and removed again to keep it from later tests.
    auto output = createAudioOutput(true);
    ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_FALSE(output->isDevice());
    EXPECT_TRUE(log.contains("No audio output device"));
    EXPECT_TRUE(log.contains("using the virtual audio output"));

    test::LogCapture micLog;
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // The fallback keeps the device names it was given, so recording by name still works.
    auto mic = createMicrophone(true, {"Mic A"});
    ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(mic->devices(), std::vector<std::string>{"Mic A"});
    EXPECT_TRUE(micLog.contains("using the virtual microphone"));
}

TEST(AudioOutputFactory, DeviceOutputMixesOnItsOwnClock) {
    // SDL's dummy driver consumes audio in real time without hardware.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto output = createAudioOutput(true);
    ::unsetenv("SDL_AUDIODRIVER");
    if (!output->isDevice()) GTEST_SKIP() << "SDL has no dummy audio driver here";
    auto voice = output->createVoice();
    voice->setClip(constantClip("short", 480, 48000, 0.1f));  // 10 ms
    voice->play();
    output->advance(100.0);  // game time does not move a device's voices
    // Playback runs in real time here, so the test polls, and the limit keeps a voice that never
    // ends from hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (voice->isPlaying() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(voice->isPlaying());
}

}  // namespace
}  // namespace zk
