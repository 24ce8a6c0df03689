#pragma once
// One video source decoded on its own thread, a few frames ahead of whoever shows it.
// Frames carry a timeline time that keeps growing across loops, so the player only has
// to ask for the frame of its own clock. Opening, decoding and network waits all happen
// on the worker; the frame thread never blocks on them unless it asks to (frameFor).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/video/media_decoder.h"

namespace zk::media {

class VideoStream {
public:
    enum class State { Opening, Ready, Ended, Failed };

    struct Info {
        int width = 0, height = 0;
        double frameRate = 30, duration = 0;
        bool hasAudio = false;
        int audioRate = 0, audioChannels = 0;
    };

    struct Frame {
        VideoFrame video;
        double timeline = 0;  // video.time plus the length of every loop before this one
        int pass = 0;         // 0 for the first play through, 1 after the first loop ...
    };

    // `onStateChange` (optional) is called on the worker thread when the state changes.
    VideoStream(std::string source, PixelFormat format, bool looping, double networkTimeoutSeconds = 10,
                std::function<void()> onStateChange = {});
    ~VideoStream();  // cancels any wait for the network and joins the worker
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    State state() const;
    // Blocks while the stream is still opening, up to `maxSeconds`.
    void waitWhileOpening(double maxSeconds);
    // Ended and every frame taken.
    bool drained() const;
    // The timeline time at which the last frame's display ends (valid once Ended).
    double endTimeline() const;
    std::string error() const;  // the decoder's line once Failed
    Info info() const;          // valid from Ready on

    void setLooping(bool looping);
    // Drops what is queued and goes on from the first frame at or after `seconds`, on a fresh
    // timeline (that frame's timeline time is its own time).
    void seek(double seconds);

    // Takes every queued frame whose timeline time is at or before `t`; the last of them goes
    // to `out` (true), none leaves `out` alone (false). With `wait`, first blocks until the
    // frame after `t` is decoded, the stream ended or failed, or `maxWaitSeconds` passed,
    // so that the frame given is exactly the one for `t`.
    bool frameFor(double t, bool wait, double maxWaitSeconds, Frame& out);
    // Audio decoded so far (interleaved float), appended to `out`; sample frames appended.
    std::size_t takeAudio(std::vector<float>& out);

private:
    void run();
    void setState(State state, std::unique_lock<std::mutex>& lock);
    void openDecoder();
    bool decodeOne(std::unique_lock<std::mutex>& lock);

    const std::string source_;
    const PixelFormat format_;
    const double networkTimeout_;
    const std::function<void()> onStateChange_;
    std::atomic<bool> cancel_{false};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Opening;
    std::string error_;
    Info info_;
    bool looping_;
    bool seekRequested_ = false;
    double seekTarget_ = 0;
    std::uint64_t generation_ = 0;  // bumped by seek(); frames of an older one are dropped
    std::deque<Frame> queue_;
    double endTimeline_ = 0;
    std::vector<float> audio_;
    static constexpr std::size_t kQueueFrames = 6;

    // Worker only.
    std::unique_ptr<MediaDecoder> decoder_;
    double loopOffset_ = 0;
    int pass_ = 0;
    double lastTime_ = -1;

    std::thread worker_;
};

}  // namespace zk::media
