#pragma once
// The audio kind: clips (sound buffers), voices that play them on an output,
// the microphone, and loading a local WAV file as a clip.
//
// Two backends sit behind the same interfaces, chosen at start: the virtual one
// (tests, scenarios) advances play positions and fills microphone clips with game
// time; the device one (SDL2) plays and captures for real and falls back to the
// virtual one, with a log line, when no device opens.
// Everything here is called from the frame loop; the device backends' own threads
// only touch what the locks below guard.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zk {

// A sound buffer: interleaved float samples (nominally -1.0 to 1.0), a length in
// sample frames, a channel count and a frequency. Its data can be read and
// written from any frame offset; a clip is never empty.
class AudioClip {
public:
    enum class LoadState { Unloaded, Loading, Loaded, Failed };

    // Returns nullptr, with an error log line, for a zero length, a channel count
    // or frequency that is not positive, or a size that does not fit in memory.
    static std::shared_ptr<AudioClip> create(const std::string& name, std::size_t lengthFrames, int channels,
                                             int frequency, bool stream = false);

    const std::string& name() const { return name_; }
    // The clip's length in sample frames (same as lengthFrames()).
    std::size_t samples() const { return lengthFrames_; }
    std::size_t lengthFrames() const { return lengthFrames_; }
    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    // Length in seconds.
    float length() const { return static_cast<float>(static_cast<double>(lengthFrames_) / frequency_); }
    bool isStreaming() const { return stream_; }

    // Copy `count` interleaved values starting at frame `offsetFrames`. Both
    // refuse (false, with an error log line) a range that runs past the end.
    bool getData(float* out, std::size_t count, std::size_t offsetFrames) const;
    bool setData(const float* in, std::size_t count, std::size_t offsetFrames);
    // All values (lengthFrames * channels) as a copy.
    std::vector<float> data() const;

    LoadState loadState() const;
    // Makes sure the sample data is in memory; true when it is. Clips made by
    // create() and by a completed AudioClipRequest hold their data already.
    bool loadData();

    // For mixers: runs f(values, valueCount) with the data locked against writers.
    template <class F>
    void read(F&& f) const {
        std::lock_guard lock(mutex_);
        f(static_cast<const float*>(data_.data()), data_.size());
    }

private:
    AudioClip(std::string name, std::size_t lengthFrames, int channels, int frequency, bool stream);

    std::string name_;
    std::size_t lengthFrames_;
    int channels_;
    int frequency_;
    bool stream_;
    mutable std::mutex mutex_;
    std::vector<float> data_;
    LoadState loadState_ = LoadState::Loaded;
};

// One playing voice of an output (what an audio source component drives): a clip
// played from its start, plus any number of overlapping one-shots that leave the
// voice's clip alone. Handles stay valid after their output is gone (they just
// stop being heard).
class Voice {
public:
    void setClip(std::shared_ptr<AudioClip> clip);  // stops what the clip was playing
    std::shared_ptr<AudioClip> clip() const;

    // Plays the voice's clip from its start (and resumes a paused voice).
    void play();
    // Plays `clip` once at volume * volumeScale, over whatever already plays.
    void playOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);
    void pause();
    void unpause();
    // Ends the clip and every one-shot; the play position goes back to 0.
    void stop();
    // True while the clip or a one-shot plays (a paused voice is not playing).
    bool isPlaying() const;
    bool isPaused() const;

    // Play position of the voice's clip in seconds and in frames.
    double time() const;
    void setTime(double seconds);
    double position() const;

    float pitch() const;
    void setPitch(float pitch);  // speeds up play and position together
    float volume() const;
    void setVolume(float volume);  // clamped to 0..1
    bool loop() const;
    void setLoop(bool loop);

    struct Shared;  // the output's lock and voice list

private:
    friend class AudioOutput;
    struct OneShot {
        std::shared_ptr<AudioClip> clip;
        double position = 0.0;
        float volumeScale = 1.0f;
    };
    explicit Voice(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<AudioClip> clip_;
    double position_ = 0.0;  // frames into clip_
    bool playing_ = false;
    bool paused_ = false;
    float pitch_ = 1.0f;
    float volume_ = 1.0f;
    bool loop_ = false;
    std::vector<OneShot> oneShots_;
};

// The mixer that voices play on. advance() moves play positions with game time
// (the virtual output; a no-op on a device, whose own clock moves them); render()
// mixes the voices into an interleaved buffer and moves them by what it mixed.
class AudioOutput {
public:
    AudioOutput();
    virtual ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    std::shared_ptr<Voice> createVoice();

    virtual void advance(double seconds) = 0;
    // Mixes `frames` frames of `channels` channels at `frequency` into out
    // (overwriting it) and advances the voices by that much.
    void render(float* out, std::size_t frames, int channels, int frequency);

    virtual bool isDevice() const { return false; }

protected:
    void advanceVoices(double seconds);

private:
    std::shared_ptr<Voice::Shared> shared_;
};

// Deterministic output for tests and scenarios: nothing is heard, positions
// follow the game time given to advance().
class VirtualAudioOutput : public AudioOutput {
public:
    void advance(double seconds) override { advanceVoices(seconds); }
};

// The SDL2 device output when wantDevice and a device opens; otherwise (with a
// log line saying why) the virtual output.
std::unique_ptr<AudioOutput> createAudioOutput(bool wantDevice);

// The platform's microphone. start() returns a single-channel clip of
// lengthSec * frequency frames that fills as time passes; position() is the
// frame the recording has reached. A non-looping recording stops by itself when
// its clip is full; a looping one wraps round.
class Microphone {
public:
    virtual ~Microphone() = default;

    virtual std::vector<std::string> devices() const = 0;
    // An empty device name means the first device. Returns nullptr, with an
    // error log line, for an unknown device or a length or frequency that is
    // not positive. Starting a device that records restarts it.
    virtual std::shared_ptr<AudioClip> start(const std::string& device, bool loop, int lengthSec,
                                             int frequency) = 0;
    virtual std::size_t position(const std::string& device) = 0;
    virtual void end(const std::string& device) = 0;
    virtual bool isRecording(const std::string& device) = 0;
    // Moves recordings on by game time (virtual microphone); devices fill on
    // their own and ignore it.
    virtual void advance(double seconds) = 0;
};

// Deterministic microphone: lists the given device names and hears a WAV file
// (mixed to one channel and resampled to the recording's frequency, starting
// when the recording starts, silence after it ends) or silence without one.
class VirtualMicrophone : public Microphone {
public:
    explicit VirtualMicrophone(std::vector<std::string> deviceNames = {"Built-in Microphone"},
                               std::optional<std::string> wavPath = std::nullopt);

    // Why the WAV input could not be read (the microphone then hears silence).
    const std::optional<std::string>& inputError() const { return inputError_; }

    std::vector<std::string> devices() const override { return devices_; }
    std::shared_ptr<AudioClip> start(const std::string& device, bool loop, int lengthSec, int frequency) override;
    std::size_t position(const std::string& device) override;
    void end(const std::string& device) override;
    bool isRecording(const std::string& device) override;
    void advance(double seconds) override;

private:
    struct Recording {
        std::shared_ptr<AudioClip> clip;
        bool loop = false;
        double elapsed = 0.0;         // seconds since start
        std::size_t framesDone = 0;   // frames written since start (not wrapped)
        bool recording = true;
    };
    std::string resolve(const std::string& device) const;
    float inputAt(double seconds) const;
    void fill(Recording& rec);

    std::vector<std::string> devices_;
    std::vector<float> input_;  // mono
    int inputRate_ = 0;
    std::optional<std::string> inputError_;
    std::map<std::string, Recording> recordings_;
};

// The SDL2 capture devices when wantDevice and one exists; otherwise (with a log
// line) a VirtualMicrophone with the given names and input.
std::unique_ptr<Microphone> createMicrophone(bool wantDevice, std::vector<std::string> virtualNames = {"Built-in Microphone"},
                                             std::optional<std::string> virtualInput = std::nullopt);

// Loads a local WAV (or any file libsndfile reads) named by a "file://" URL as a
// clip. The path is everything after "file://", taken as it is (no percent
// decoding) and must be absolute. Decoding happens inside get(), so a request is
// done when it is returned; a bad URL or file gives the error state and a text.
class AudioClipRequest {
public:
    static std::shared_ptr<AudioClipRequest> get(const std::string& url);

    const std::string& url() const { return url_; }
    bool isDone() const { return done_; }
    bool hasError() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // The loaded clip, or nullptr on error.
    std::shared_ptr<AudioClip> clip() const { return clip_; }

private:
    explicit AudioClipRequest(std::string url) : url_(std::move(url)) {}

    std::string url_;
    bool done_ = false;
    std::string error_;
    std::shared_ptr<AudioClip> clip_;
};

}  // namespace zk
