// The video player on a screen quad before a camera, drawn offscreen: what the screen shows
// frame by frame on the deterministic clock, the controls, the events, the sound, streaming
// and the failures that must end in an error rather than a stuck frame loop.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <cmath>

#include <glm/gtc/constants.hpp>

#include "clip_fixture.h"
#include "platform/audio.h"
#include "platform/audio_source.h"
#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/main_thread.h"
#include "platform/registry.h"
#include "platform/scene_render/render_service.h"
#include "platform/services.h"
#include "platform/video.h"
#include "platform/video/full_screen_movie.h"
#include "platform/world.h"
#include "server/content_server.h"
#include "support/test_support.h"
#include "support_net/fault_server.h"

namespace zk::test {
namespace {

// Builds a world with a camera, a quad that fills its view and a player on that quad. SetUp()
// starts it on a clock that advances 1/60 s a step; a test can call start() again to get a fresh
// world on another clock. Services, Input and the main thread queue are process-wide, so they are
// cleared between tests.
class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeNumberedClip(dir / "clip.mp4", ClipSpec{});  // 50 frames at 25 fps
        register_video(registry);
        start(std::make_unique<DeterministicClock>(1.0 / 60.0));
    }
    void TearDown() override {
        // The world goes first, while the screen and the services its objects may use are still
        // there; the queue is emptied afterwards, so nothing left in it runs against a destroyed
        // world.
        world.reset();
        screen.reset();
        MainThreadQueue::instance().clear();
        Services::clear();
        Input::instance().reset();
        // A static setting: tests that lower it to 1 or 2 s would otherwise change the ones that
        // run later.
        VideoPlayer::setNetworkTimeout(10);
    }

    // Replaces any earlier world. scene and player point into that world, so copies of them kept
    // from before the call are no longer valid.
    void start(std::unique_ptr<Clock> clock) {
        world.reset();
        Services::clear();
        Input::instance().reset();
        world = std::make_unique<World>(registry, std::move(clock));
        // Input lives outside the world, so this listener is what tells it that a new frame
        // begins.
        world->addFrameStartListener([] { Input::instance().beginFrame(); });
        auto movie = FullScreenMovie::install(*world);
        installAudioOutput(*world, false);
        // Twice the clip's 160x96 and the same 5:3 shape, so the bars fill the screen without
        // borders, each 40 pixels wide.
        screen = std::make_shared<RenderService>(RenderService::Target::Offscreen, 320, 192);
        screen->attach(*world);
        // Puts the full-screen movie's picture over the rendered view, which is why
        // numberOnScreen() can read a movie too.
        screen->addOverlay([movie](int w, int h) { return movie->overlay(w, h); });
        Services::set<RenderService>(screen);
        scene = &world->createScene("Video");
        auto& camera = world->createObject("Camera", scene);
        camera.addComponent<Camera>()->clearFlags = Camera::ClearFlags::SolidColor;
        camera.transform().localPosition = {0, 0, -1};
        auto& tv = world->createObject("Tv", scene);
        // Exactly the view of a 60 degree camera one unit away on a 320x192 screen.
        const float viewHeight = 2.0f * std::tan(glm::radians(30.0f));
        // 2 * tan(30 degrees) is about 1.155 high, and 1.155 * 320 / 192 is about 1.925 wide.
        tv.transform().localScale = {viewHeight * 320.0f / 192.0f, viewHeight, 1};
        auto* renderer = tv.addComponent<Renderer>();
        renderer->mesh = "quad";
        auto material = std::make_shared<Material>();
        material->shader = "Unlit/Texture";
        // Dark, with red far below the 180 that numberShownInPixels() asks of the band, so the
        // bare quad reads as -1.
        material->color = {0.05f, 0.05f, 0.08f, 1};
        renderer->sharedMaterials = {material};
        player = tv.addComponent<VideoPlayer>();
        player->playOnAwake = false;
    }

    // The frame number the rendered screen shows (-1: no numbered picture on it).
    int numberOnScreen() {
        screen->requestFrame();
        std::string error;
        auto image = screen->readScreen(&error);
        EXPECT_TRUE(image) << error;
        // -2 marks a failed read, so it cannot be mistaken for a screen without a number.
        if (!image) return -2;
        return numberShownInPixels(image->pixels.data(), image->width, image->height, image->channels());
    }

    // Steps until the game time reaches `seconds` since playback started in frame `startFrame`.
    void runTo(long startFrame, double seconds) {
        while (static_cast<double>(world->time().frameCount - startFrame) / 60.0 < seconds - 1e-9) world->step();
    }

    TempDir dir;
    LogCapture logs;
    // The world is built on this, so it stands before world and is destroyed after it.
    TypeRegistry registry;
    std::unique_ptr<World> world;
    std::shared_ptr<RenderService> screen;
    Scene* scene = nullptr;
    VideoPlayer* player = nullptr;
};

TEST_F(VideoPlayerTest, ShowsEachFrameAtItsTimeOnTheDeterministicClock) {
    player->SetFile((dir / "clip.mp4").string());
    player->Prepare();
    // On this clock the file is opened within Prepare() itself; no step is needed in between.
    EXPECT_TRUE(player->isPrepared());
    EXPECT_EQ(player->width(), 160);
    EXPECT_NEAR(player->frameRate(), 25, 1e-6);
    EXPECT_EQ(numberOnScreen(), -1) << "the screen stays dark until playback starts";

    world->step();
    player->Play();
    EXPECT_TRUE(player->isPlaying());
    // Playback starts with the next frame; every game frame n after it shows the video frame
    // of its time: floor(t * 25) for t = n / 60.
    for (int n = 0; n <= 90; ++n) {
        world->step();
        // 1e-9 guards against a product that rounds to just below a whole number. Game frame 30 is
        // 0.5 s or 12.5 video frames, so 12 is shown; game frame 90 gives 37.
        const long expected = static_cast<long>(std::floor(n / 60.0 * 25.0 + 1e-9));
        ASSERT_EQ(player->frame(), expected) << "game frame " << n;
        if (n % 30 == 0) {
            EXPECT_EQ(numberOnScreen(), expected) << "the screen at game frame " << n;
        }
    }
}

TEST_F(VideoPlayerTest, PauseHoldsTheFrameStopRewindsAndTheEndStopsPlayback) {
    int loops = 0;
    player->addLoopPointReached([&](VideoPlayer&) { ++loops; });
    player->SetFile((dir / "clip.mp4").string());
    player->Play();
    // Playback time is 0 in the first step after Play(), so that step is the frame to count from.
    const long started = world->time().frameCount + 1;
    world->step();
    runTo(started, 0.5);
    const long paused = player->frame();
    EXPECT_EQ(paused, 12);
    player->Pause();
    // Paused time must not count: had this half second been added, frame 30 would be reached below
    // instead of 17.
    world->runFrames(30);
    EXPECT_EQ(player->frame(), paused);
    EXPECT_EQ(numberOnScreen(), paused);
    EXPECT_TRUE(player->isPaused());
    player->Play();
    world->runFrames(12);  // 0.2 s more: 0.7 s of video
    EXPECT_EQ(player->frame(), 17);

    player->Stop();
    EXPECT_FALSE(player->isPlaying());
    world->step();
    EXPECT_EQ(numberOnScreen(), -1) << "a stopped player gives the screen its own material back";
    // After Stop(), Play() starts at frame 0, not at the 17 reached before.
    player->Play();
    world->step();
    EXPECT_EQ(player->frame(), 0);
    EXPECT_EQ(numberOnScreen(), 0);

    // To the end: the last frame stays on the screen and playback ends with the loop point.
    world->runFrames(200);
    // 200 steps are 3.3 s, well past the 2 s clip; the extra steps also show that the loop point
    // is reported once, even without looping.
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->frame(), 49);
    EXPECT_EQ(numberOnScreen(), 49);
    EXPECT_EQ(loops, 1);
}

TEST_F(VideoPlayerTest, ALoopingVideoStartsOverAndSeekingJumps) {
    makeNumberedClip(dir / "short.webm", ClipSpec{.codec = ClipCodec::Vp9Webm, .frames = 20});  // 0.8 s
    int loops = 0;
    player->addLoopPointReached([&](VideoPlayer&) { ++loops; });
    player->isLooping = true;
    player->SetFile((dir / "short.webm").string());
    player->Play();
    const long started = world->time().frameCount + 1;
    // A pass lasts 20 / 25 = 0.8 s. At 1.0 s, 0.2 s * 25 gives frame 5 of the second pass; at 2.5
    // s three passes have used 2.4 s, and 0.1 s * 25 = 2.5 shows frame 2.
    runTo(started, 1.0);  // 0.2 s into the second pass
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->frame(), 5);
    EXPECT_EQ(loops, 1);
    runTo(started, 2.5);  // 0.1 s into the fourth pass
    EXPECT_EQ(player->frame(), 2);
    EXPECT_EQ(loops, 3);

    // The new time holds in the very next step, with nothing added on top: 0.4 * 25 = 10.
    player->setTime(0.4);
    world->step();
    EXPECT_EQ(player->frame(), 10);
    EXPECT_EQ(numberOnScreen(), 10);
}

TEST_F(VideoPlayerTest, ASourceThatCannotPlayGivesAnErrorEventAndALineNeverPrepared) {
    writeFile(dir / "corrupt.mp4", std::string(5000, 'x'));
    struct Case { VideoPlayer::Source source; std::string url; std::string reason; };
    const std::vector<Case> cases{
        {VideoPlayer::Source::File, (dir / "missing.mp4").string(), "No such file or directory"},
        {VideoPlayer::Source::File, (dir / "corrupt.mp4").string(), ""},
        {VideoPlayer::Source::Url, "http://127.0.0.1:1/video/lungs.mp4", ""},
        {VideoPlayer::Source::Url, "", "no URL given"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> errors;
        bool prepared = false;
        // A separate player for each case, so one failure cannot add to another's events.
        auto& o = world->createObject("Player", scene);
        auto* p = o.addComponent<VideoPlayer>();
        // The listeners hold references to this pass's errors and prepared, so the object is
        // destroyed before they go out of scope.
        p->addErrorReceived([&](VideoPlayer&, const std::string& e) { errors.push_back(e); });
        p->addPrepareCompleted([&](VideoPlayer&) { prepared = true; });
        if (c.source == VideoPlayer::Source::File) p->SetFile(c.url);
        else p->SetUrl(c.url);
        const auto before = std::chrono::steady_clock::now();
        p->Play();
        // Further steps give the player the chance to report again; exactly one error may arrive.
        world->runFrames(3);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << c.url;
        EXPECT_FALSE(p->isPrepared()) << c.url;
        EXPECT_FALSE(prepared) << c.url;
        EXPECT_FALSE(p->isPlaying()) << c.url;
        ASSERT_EQ(errors.size(), 1u) << c.url;
        EXPECT_TRUE(errors[0].starts_with("cannot open ")) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        EXPECT_TRUE(logs.contains("VideoPlayer " + errors[0]));
        world->destroyImmediate(&o);
    }
}

TEST_F(VideoPlayerTest, StreamsFromTheContentServerAndEndsWithAnErrorWhenTheServerGoes) {
    ContentServer server(dir.path());
    ASSERT_TRUE(server.start());
    player->SetUrl(server.baseUrl() + "/clip.mp4");
    player->Play();
    // On the deterministic clock a URL is also opened within Play().
    EXPECT_TRUE(player->isPrepared());
    const long started = world->time().frameCount + 1;
    runTo(started, 1.0);
    EXPECT_EQ(player->frame(), 25);
    EXPECT_EQ(numberOnScreen(), 25);
    player->setTime(1.6);
    world->step();
    EXPECT_EQ(player->frame(), 40);

    // A server that closes the connection part way through the file.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
                           "-vf noise=alls=60:allf=t -c:v libx264 -preset ultrafast -g 25 -movflags +faststart '" +
                           (dir / "big.mp4").string() + "'")
                              .c_str()),
              0);
    FaultServer faulty;
    faulty.setBody(readFile(dir / "big.mp4"));
    faulty.setFault(Fault::ShortBody);
    std::string error;
    // Stays attached for both faults below, which is why error is cleared between them.
    player->addErrorReceived([&](VideoPlayer&, const std::string& e) { error = e; });
    player->SetUrl(faulty.url("/video/big.mp4"));
    player->Play();
    ASSERT_TRUE(player->isPrepared()) << player->error();
    // 5 s of steps exceed the 4 s clip, so the error, not the stop, is what proves the cut was
    // noticed.
    world->runFrames(60 * 5);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_GT(player->frame(), 10);
    EXPECT_TRUE(error.starts_with("cannot decode " + faulty.url("/video/big.mp4"))) << error;

    // A server that stops answering: the read gives up after the network timeout.
    VideoPlayer::setNetworkTimeout(1);
    faulty.setFault(Fault::Stall);
    error.clear();
    player->SetUrl(faulty.url("/video/big.mp4"));
    player->Play();
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 600 && player->isPlaying(); ++i) world->step();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(8));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NE(error.find("no answer within 1 s"), std::string::npos) << error;
}

TEST_F(VideoPlayerTest, OnTheRealTimeClockOpeningAndDecodingStayOffTheFrameThread) {
    start(std::make_unique<RealTimeClock>());
    FaultServer stalled;
    stalled.setBody(std::string(100000, 'v'));
    stalled.setFault(Fault::Stall);
    // Longer than the 500 ms allowed below: if Play() or a step waited for the server, the limit
    // would be broken.
    VideoPlayer::setNetworkTimeout(2);
    player->SetUrl(stalled.url("/video/lungs.mp4"));
    auto before = std::chrono::steady_clock::now();
    player->Play();
    for (int i = 0; i < 10; ++i) world->step();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_FALSE(player->isPrepared());

    // A local file plays at the video's own rate on the wall clock.
    player->SetFile((dir / "clip.mp4").string());
    // The stalled open may still be waiting in the background; the new source must not be held up
    // or overwritten by it.
    player->Play();
    before = std::chrono::steady_clock::now();
    while (player->frame() < 0 && std::chrono::steady_clock::now() - before < std::chrono::seconds(5)) world->step();
    ASSERT_GE(player->frame(), 0);
    const auto shown = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - shown < std::chrono::milliseconds(800)) {
        world->step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // 0.8 s is 20 frames at 25 fps; a slow machine may lag a little, never run ahead.
    EXPECT_GE(player->frame(), 14);
    EXPECT_LE(player->frame(), 22);
}

TEST_F(VideoPlayerTest, TheSoundTrackPlaysThroughTheAudioOutput) {
    makeNumberedClip(dir / "tone.mp4", ClipSpec{.audio = true});
    player->SetFile((dir / "tone.mp4").string());
    player->Play();
    world->runFrames(60);
    auto* output = Services::get<AudioOutput>();
    ASSERT_TRUE(output);
    // What the output mixes now is the video's sound.
    // A short window: only the sound decoded up to the video's time is there yet.
    std::vector<float> mix(480 * 2);
    // 480 sample frames at 48000 Hz are 10 ms of stereo.
    output->render(mix.data(), 480, 2, 48000);
    double energy = 0;
    for (float s : mix) energy += static_cast<double>(s) * s;
    EXPECT_GT(std::sqrt(energy / mix.size()), 0.05) << "the mix carries the tone";
    player->Stop();
    // The buffer is not cleared, so render() has to overwrite the tone with silence, and at once:
    // no step runs between Stop() and this call.
    output->render(mix.data(), 480, 2, 48000);
    energy = 0;
    for (float s : mix) energy += static_cast<double>(s) * s;
    EXPECT_LT(energy, 1e-6) << "silent once stopped";
}

TEST_F(VideoPlayerTest, AFullScreenMovieCoversTheViewTakesTheInputAndEndsOrIsCancelled) {
    auto* movie = Services::get<FullScreenMovie>();
    ASSERT_TRUE(movie);
    // cancelled and paused are the state expected right after the input; with both false the movie
    // ignores it and plays on.
    struct Case {
        FullScreenMovieControlMode mode;
        std::function<void()> input;  // given half a second in
        bool cancelled;
        bool paused;
    };
    const std::vector<Case> cases{
        {FullScreenMovieControlMode::Full, [] { Input::instance().keyPress(Key::Back); }, true, false},
        {FullScreenMovieControlMode::Full, [] { Input::instance().pointerDown({10, 10}); }, false, true},
        {FullScreenMovieControlMode::Minimal, [] { Input::instance().pointerDown({10, 10}); }, false, false},
        {FullScreenMovieControlMode::CancelOnInput, [] { Input::instance().pointerDown({10, 10}); }, true, false},
        {FullScreenMovieControlMode::Hidden, [] { Input::instance().keyPress(Key::Back); }, false, false},
    };
    for (const Case& c : cases) {
        // The key or pointer press of the case before must not carry over into this one.
        Input::instance().reset();
        PlayFullScreenMovie("file://" + (dir / "clip.mp4").string(), {0, 0, 0, 1}, c.mode);
        ASSERT_TRUE(movie->isPlaying());
        world->runFrames(30);
        EXPECT_EQ(numberOnScreen(), movie->frame()) << "the movie covers the view";
        // 0.5 s is 12.5 frames, so frame 12; 11 leaves one frame for the start.
        EXPECT_GE(movie->frame(), 11);
        c.input();
        // The input was given between steps. This step lets the movie take it; afterwards nothing
        // of it may be left for objects in the world.
        world->step();
        EXPECT_FALSE(Input::instance().pointerPressedThisFrame()) << "the view under the movie gets no input";
        EXPECT_FALSE(Input::instance().keyDown(Key::Back));
        Input::instance().pointerUp();
        if (c.cancelled) {
            EXPECT_FALSE(movie->isPlaying());
            EXPECT_EQ(movie->lastEnding(), FullScreenMovie::Ending::Cancelled);
            EXPECT_EQ(numberOnScreen(), -1) << "the view is back";
            continue;
        }
        EXPECT_EQ(movie->isPaused(), c.paused);
        if (c.paused) {
            const long held = movie->frame();
            world->runFrames(30);
            EXPECT_EQ(movie->frame(), held);
            Input::instance().keyPress(Key::Space);
            world->step();
        }
        // 0.5 s has played, so the remaining 1.5 s fit into these 120 steps.
        world->runFrames(60 * 2);
        EXPECT_FALSE(movie->isPlaying());
        EXPECT_EQ(movie->lastEnding(), FullScreenMovie::Ending::Ended);
    }
    // A movie's sound plays through the audio output until it is cancelled.
    makeNumberedClip(dir / "tone.mp4", ClipSpec{.audio = true});
    PlayFullScreenMovie("file://" + (dir / "tone.mp4").string());
    world->runFrames(60);
    // Root mean square of 10 ms of mixed stereo sound; silence gives 0.
    auto loudness = [] {
        std::vector<float> mix(480 * 2);
        Services::get<AudioOutput>()->render(mix.data(), 480, 2, 48000);
        double energy = 0;
        for (float s : mix) energy += static_cast<double>(s) * s;
        return std::sqrt(energy / mix.size());
    };
    EXPECT_GT(loudness(), 0.02) << "the movie's tone is in the mix";
    // No control mode was passed, so this also shows that the default one lets Back cancel.
    Input::instance().keyPress(Key::Back);
    world->step();
    EXPECT_FALSE(movie->isPlaying());
    EXPECT_LT(loudness(), 1e-4) << "silent once cancelled";

    // A movie that cannot be opened says so and leaves the view alone.
    PlayFullScreenMovie("file://" + (dir / "nothing.mp4").string());
    // Known without a step, as the file is opened within the call on this clock.
    EXPECT_FALSE(movie->isPlaying());
    EXPECT_EQ(movie->lastEnding(), FullScreenMovie::Ending::Failed);
    EXPECT_TRUE(logs.contains("Full-screen movie cannot open file://" + (dir / "nothing.mp4").string()));
}

}  // namespace
}  // namespace zk::test
