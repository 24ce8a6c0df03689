#pragma once
// The video player kind: a component that plays a URL (streamed) or a local file onto the
// main texture of its object's Renderer, with its sound through the audio output; and the
// full-screen movie player that plays a file over the whole view until it ends or is
// cancelled. Decoding runs on worker threads (platform/video/video_stream.h); the frame
// loop only picks the frame for its clock: the frame due at the game time on the real-time
// clock, exactly the frame of the game time on the deterministic clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/render/texture.h"
#include "platform/scene.h"
#include "platform/video/video_stream.h"

namespace zk {

class TypeRegistry;
class World;
class AudioClip;
class Voice;

class VideoPlayer : public Component {
public:
    enum class Source { Url = 0, File = 1 };

    Source source = Source::Url;
    std::string url;  // the URL, or the file path for a File source
    bool playOnAwake = true;
    bool isLooping = false;

    VideoPlayer();
    ~VideoPlayer() override;

    void SetUrl(const std::string& value);
    void SetFile(const std::string& path);
    // Opens the source on a worker thread. The player is prepared once the stream opened and
    // its first frame decoded; a source that cannot be played gives the error event and a
    // logged line instead. On the deterministic clock the open completes within the frame.
    void Prepare();
    bool isPrepared() const;
    // Prepares first when needed and plays from where it stands (the start, or where Pause left it).
    void Play();
    void Pause();
    // Ends playback; the next Play starts from the first frame.
    void Stop();
    bool isPlaying() const { return playing_; }
    bool isPaused() const { return paused_; }

    // Seconds into the video of the frame shown; setting it seeks.
    double time() const { return shownTime_; }
    void setTime(double seconds);
    // The frame number shown, -1 before the first.
    long frame() const { return shownIndex_; }
    double length() const;
    double frameRate() const;
    int width() const;
    int height() const;
    // The last error line ("cannot open ...", "cannot decode ..."), empty without one.
    const std::string& error() const { return error_; }
    // The frame shown (RGBA), null before the first.
    std::shared_ptr<const render::Texture> texture() const { return texture_; }

    // Events, delivered on the frame loop.
    void addPrepareCompleted(std::function<void(VideoPlayer&)> handler);
    void addLoopPointReached(std::function<void(VideoPlayer&)> handler);
    void addErrorReceived(std::function<void(VideoPlayer&, const std::string&)> handler);

    // How long a network open or read may wait before it fails (tests shorten it).
    static void setNetworkTimeout(double seconds);
    static double networkTimeout();

    void onEnable() override;
    void onDisable() override;
    void onAfterFrame() override;
    void onDestroy() override;
    static void describe(TypeBuilder<VideoPlayer>& t);

private:
    void sourceChanged();
    void closeStream();
    bool deterministic() const;
    // Takes in what the worker did: prepared, failed.
    void pollStream();
    void startPlaying();
    void showFrameForClock();
    void show(media::VideoStream::Frame& frame);
    void attachToRenderer();
    void detachFromRenderer();
    void feedAudio();

    std::unique_ptr<media::VideoStream> stream_;
    bool prepared_ = false;
    bool failed_ = false;
    bool playRequested_ = false;
    bool playing_ = false;
    bool paused_ = false;
    bool finished_ = false;  // played to the end (not looping)
    std::uint64_t streamGeneration_ = 0;
    bool clockRunning_ = false;  // false in the frame playback starts: it shows the first frame
    double playTime_ = 0;        // timeline seconds (grows across loops)
    double shownTime_ = 0;
    double shownTimeline_ = -1;
    long shownIndex_ = -1;
    int shownPass_ = 0;
    std::string error_;
    std::shared_ptr<render::Texture> texture_;
    bool attached_ = false;
    glm::vec4 savedColor_{1.0f};

    std::shared_ptr<AudioClip> audioClip_;
    std::shared_ptr<Voice> voice_;
    std::size_t audioWritten_ = 0;
    std::vector<float> audioBuffer_;

    std::vector<std::function<void(VideoPlayer&)>> prepareCompleted_;
    std::vector<std::function<void(VideoPlayer&)>> loopPointReached_;
    std::vector<std::function<void(VideoPlayer&, const std::string&)>> errorReceived_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Full-screen movie playback over the view: how much the user can do meanwhile.
// Full: a progress bar; a tap or the space bar pauses and resumes; the back key cancels.
// Minimal: the progress bar; the back key cancels. CancelOnInput: no controls; a tap, a key
// or the back key cancels. Hidden: no controls; plays to the end.
enum class FullScreenMovieControlMode { Full = 0, Minimal = 1, CancelOnInput = 2, Hidden = 3 };

// Plays a file ("file://" + path, or a path or URL) over the whole view, letterboxed on
// `background`; the scene gets no pointer or key input until the movie ends or is cancelled.
// A movie that cannot be opened logs its error line and shows nothing.
void PlayFullScreenMovie(const std::string& path, glm::vec4 background = {0, 0, 0, 1},
                         FullScreenMovieControlMode mode = FullScreenMovieControlMode::Full);
// Every full-screen request since the last clear, in order (tests and scenarios read them).
const std::vector<std::string>& fullScreenMovieRequests();
void clearFullScreenMovieRequests();

void register_video(TypeRegistry& registry);

}  // namespace zk
