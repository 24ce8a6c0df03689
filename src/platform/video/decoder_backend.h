#pragma once
// What a MediaDecoder or MediaEncoder hands its work to: the native y4m reader (y4m_reader.h)
// or the FFmpeg implementation in the media module (media_module.h). The public classes keep
// the source's name and the asked pixel format; a backend does the rest.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/media_decoder.h"

namespace zk::media {

// One opened stream, as MediaDecoder describes its calls.
class DecoderBackend {
public:
    virtual ~DecoderBackend() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual double frameRate() const = 0;
    virtual double duration() const = 0;
    virtual bool next(VideoFrame& frame) = 0;
    virtual bool atEnd() const = 0;
    virtual const std::string& error() const = 0;
    virtual bool seek(double seconds) = 0;
    virtual bool hasAudio() const = 0;
    virtual int audioRate() const = 0;
    virtual int audioChannels() const = 0;
    virtual std::size_t takeAudio(std::vector<float>& out) = 0;
    virtual void interrupt() = 0;
};

// Gives the caller a frame decoded ahead (the first one, decoded when the stream was opened);
// the caller's pixel buffer goes the other way, to be filled again.
inline void handOver(VideoFrame& decoded, VideoFrame& out) {
    out.width = decoded.width;
    out.height = decoded.height;
    out.format = decoded.format;
    out.time = decoded.time;
    out.index = decoded.index;
    out.pixels.swap(decoded.pixels);
}

// One video file being written, as MediaEncoder describes its calls.
class EncoderBackend {
public:
    virtual ~EncoderBackend() = default;
    virtual bool write(const std::uint8_t* rgb, std::string* error) = 0;
    virtual bool finish(std::string* error) = 0;
};

}  // namespace zk::media
