/*
 * Runs a media decoder on a worker thread and hands its frames and audio to callers through
 * buffers guarded by one mutex. The worker opens the source, then loops in run(): it serves a
 * pending seek first, sleeps while the queue is full or the stream has ended, and otherwise
 * decodes one frame. The slow decoder calls (open, next, seek) run with the mutex released, so
 * generation_ tells the worker afterwards whether a seek has made its result stale. The condition
 * variable changed_ serves both sides, so each waiter checks its own condition again after waking.
 */
#include "platform/video/video_stream.h"

#include <algorithm>
#include <chrono>

namespace zk::media {

VideoStream::VideoStream(std::string source, PixelFormat format, bool looping, double networkTimeoutSeconds,
                         std::function<void()> onStateChange)
    : source_(std::move(source)),
      format_(format),
      networkTimeout_(networkTimeoutSeconds),
      onStateChange_(std::move(onStateChange)),
      looping_(looping) {
    // Started in the body, once the members that run() uses have been initialised.
    worker_ = std::thread([this] { run(); });
}

VideoStream::~VideoStream() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the worker cannot find cancel_ false, miss the notification
        // and then sleep, which would hang join().
        cancel_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

VideoStream::State VideoStream::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string VideoStream::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void VideoStream::waitWhileOpening(double maxSeconds) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(maxSeconds), [this] { return state_ != State::Opening; });
}

bool VideoStream::drained() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Ended && queue_.empty();
}

double VideoStream::endTimeline() const {
    std::lock_guard lock(mutex_);
    return endTimeline_;
}

// Expects the lock held and returns with it held, but drops it around the callback so that the
// callback can call state() or seek() without deadlock. Other threads may change the guarded
// members in that gap.
void VideoStream::setState(State state, std::unique_lock<std::mutex>& lock) {
    state_ = state;
    changed_.notify_all();
    if (!onStateChange_) return;
    lock.unlock();
    onStateChange_();
    lock.lock();
}

VideoStream::Info VideoStream::info() const {
    std::lock_guard lock(mutex_);
    return info_;
}

void VideoStream::setLooping(bool looping) {
    std::lock_guard lock(mutex_);
    if (looping_ == looping) return;
    looping_ = looping;
    changed_.notify_all();
}

void VideoStream::seek(double seconds) {
    {
        std::lock_guard lock(mutex_);
        seekRequested_ = true;
        seekTarget_ = seconds;
        ++generation_;
        queue_.clear();
        audio_.clear();
        // Left at Ended, the state would send the worker back to sleep after the seek instead of
        // letting it decode.
        if (state_ == State::Ended) state_ = State::Ready;
    }
    changed_.notify_all();
}

bool VideoStream::frameFor(double t, bool wait, double maxWaitSeconds, Frame& out) {
    std::unique_lock lock(mutex_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxWaitSeconds);
    bool got = false;
    for (;;) {
        // The margin absorbs rounding in the caller's clock: a frame at 0.04 is still taken for t
        // = 0.0399999999995.
        while (!queue_.empty() && queue_.front().timeline <= t + 1e-9) {
            out = std::move(queue_.front());
            queue_.pop_front();
            got = true;
        }
        // Taking frames makes room: the worker may decode further.
        changed_.notify_all();
        // A queued frame is later than `t` (the queue holds frames of the latest seek only).
        if (!wait || !queue_.empty()) break;
        if (state_ == State::Ended || state_ == State::Failed) break;
        // After a timeout the loop runs once more with `wait` off, so a frame queued at the last
        // moment is still taken.
        if (changed_.wait_until(lock, until) == std::cv_status::timeout) wait = false;
    }
    return got;
}

std::size_t VideoStream::takeAudio(std::vector<float>& out) {
    std::lock_guard lock(mutex_);
    const int channels = info_.audioChannels;
    if (channels <= 0 || audio_.empty()) return 0;
    out.insert(out.end(), audio_.begin(), audio_.end());
    // Samples are interleaved, so 960 floats in 2 channels count as 480 sample frames.
    const std::size_t frames = audio_.size() / static_cast<std::size_t>(channels);
    audio_.clear();
    return frames;
}

void VideoStream::openDecoder() {
    MediaDecoder::Options options;
    options.networkTimeoutSeconds = networkTimeout_;
    options.cancel = &cancel_;
    std::string error;
    // Opened without the lock, so state() can answer Opening and waitWhileOpening() can time out
    // meanwhile.
    auto decoder = MediaDecoder::open(source_, format_, &error, options);
    std::unique_lock lock(mutex_);
    if (!decoder) {
        error_ = error;
        setState(State::Failed, lock);
        return;
    }
    decoder_ = std::move(decoder);
    info_.width = decoder_->width();
    info_.height = decoder_->height();
    info_.frameRate = decoder_->frameRate();
    info_.duration = decoder_->duration();
    info_.hasAudio = decoder_->hasAudio();
    info_.audioRate = decoder_->audioRate();
    info_.audioChannels = decoder_->audioChannels();
    setState(State::Ready, lock);
}

void VideoStream::run() {
    openDecoder();
    std::unique_lock lock(mutex_);
    if (state_ != State::Ready) return;
    while (!cancel_) {
        if (seekRequested_) {
            seekRequested_ = false;
            const double target = seekTarget_;
            const std::uint64_t generation = generation_;
            lock.unlock();
            const bool ok = decoder_->seek(target);
            lock.lock();
            if (!ok) {
                error_ = decoder_->error();
                setState(State::Failed, lock);
                return;
            }
            // If another seek() came while the decoder was seeking, seekRequested_ is set again
            // and the next turn of the loop serves it, so the timeline is reset only for the
            // latest one.
            if (generation == generation_) {
                loopOffset_ = 0;
                pass_ = 0;
                lastTime_ = -1;
            }
            continue;
        }
        if (queue_.size() >= kQueueFrames || state_ == State::Ended) {
            changed_.wait(lock);
            continue;
        }
        if (!decodeOne(lock)) return;
    }
}

// Decodes one frame (the lock released meanwhile) and queues it; handles the end of the
// stream and loops. False when the worker is done for good.
bool VideoStream::decodeOne(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t generation = generation_;
    lock.unlock();
    Frame frame;
    const bool got = decoder_->next(frame.video);
    std::vector<float> audio;
    decoder_->takeAudio(audio);
    lock.lock();
    if (cancel_) return false;
    if (generation != generation_) return true;  // a seek came meanwhile: this frame is stale
    // Added before `got` is checked, so audio that arrives together with the end of the stream is
    // kept.
    audio_.insert(audio_.end(), audio.begin(), audio.end());
    if (got) {
        lastTime_ = frame.video.time;
        frame.timeline = loopOffset_ + frame.video.time;
        frame.pass = pass_;
        queue_.push_back(std::move(frame));
        changed_.notify_all();
        return true;
    }
    if (!decoder_->error().empty()) {
        error_ = decoder_->error();
        setState(State::Failed, lock);
        return false;
    }
    // lastTime_ stays at -1 until a pass yields a frame, so a source that yields none ends instead
    // of looping forever.
    if (looping_ && lastTime_ >= 0) {
        // The last frame is shown for one frame period: at 25 frames a second with the last frame
        // at 1.96, the next pass starts at 1.96 + 0.04 = 2.0 on the timeline.
        loopOffset_ += lastTime_ + 1.0 / info_.frameRate;
        ++pass_;
        lastTime_ = -1;
        lock.unlock();
        const bool ok = decoder_->seek(0);
        lock.lock();
        if (!ok) {
            error_ = decoder_->error();
            setState(State::Failed, lock);
            return false;
        }
        return true;
    }
    endTimeline_ = loopOffset_ + std::max(lastTime_, 0.0) + 1.0 / info_.frameRate;
    setState(State::Ended, lock);
    return true;
}

}  // namespace zk::media
