#pragma once
// Decodes the video (and audio) of a local file or an http(s) stream, one frame at a time,
// converted to a chosen pixel format: y4m files natively (y4m_reader.h), everything else with
// the FFmpeg libraries in the media module (media_module.h), loaded the first time it is
// needed. The one decoding path of the application: the video player and the camera's
// video-file input use it.
// Not thread-safe except interrupt(), which any thread may call.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk::media {

enum class PixelFormat { RGBA8, RGB8, BGR8, GRAY8 };

// Bytes per pixel of a format.
constexpr int bytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGBA8: return 4;
        case PixelFormat::RGB8:
        case PixelFormat::BGR8: return 3;
        case PixelFormat::GRAY8: return 1;
    }
    return 4;
}

struct VideoFrame {
    int width = 0, height = 0;
    PixelFormat format = PixelFormat::RGBA8;
    std::vector<std::uint8_t> pixels;  // rows top first, no padding
    double time = 0;                   // presentation time in seconds from the stream start
    std::int64_t index = 0;            // frame number from 0
};

class MediaDecoder {
public:
    struct Options {
        // Decoder threads; 0 lets FFmpeg choose from the cores.
        int threads = 0;
        // Longest wait for the network in one open or read before it fails.
        double networkTimeoutSeconds = 10;
        // Whether the audio track (if any) is decoded for takeAudio().
        bool decodeAudio = true;
        // When set, a blocked open or read gives up as soon as it becomes true (any thread).
        const std::atomic<bool>* cancel = nullptr;
    };

    // A local file or an http(s) URL (streaming with range requests). Null with *error
    // ("cannot open ...: reason") for a missing file, an unreachable URL, a corrupt or truncated
    // stream, or one without a video track. Opening checks that the first frame decodes.
    static std::unique_ptr<MediaDecoder> open(const std::string& source, PixelFormat format,
                                              std::string* error);
    static std::unique_ptr<MediaDecoder> open(const std::string& source, PixelFormat format,
                                              std::string* error, const Options& options);
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    const std::string& source() const;
    int width() const;
    int height() const;
    PixelFormat format() const;
    double frameRate() const;  // frames per second (from the stream; 30 when unknown)
    double duration() const;   // seconds, 0 when unknown
    // Decodes the next frame; false at the end of the stream or on an error (see error()).
    bool next(VideoFrame& frame);
    bool atEnd() const;
    // Empty unless the last next() or seek() failed; "cannot decode SOURCE: reason".
    const std::string& error() const;
    // Seeks so that the next frame returned is the first frame at or after `seconds`.
    bool seek(double seconds);
    // Audio: whether there is an audio track; its rate and channels; decoded samples
    // (interleaved float -1..1) up to the current video time.
    bool hasAudio() const;
    int audioRate() const;
    int audioChannels() const;
    std::size_t takeAudio(std::vector<float>& out);

    // Makes a blocked network read (or the next one) fail at once, from any thread.
    void interrupt();

    struct Impl;

private:
    explicit MediaDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zk::media
