#pragma once
// Reads a YUV4MPEG2 (y4m) file without FFmpeg: progressive 4:2:0 (420jpeg, 420paldv,
// 420mpeg2, 420) or mono pictures, converted as libswscale does by default (BT.601, limited
// range unless the header's XCOLORRANGE=FULL says otherwise, each chroma sample for its 2x2
// pixels, the same fixed-point arithmetic).
// The demo's camera video and the test clips are such files, so playing them loads no
// FFmpeg. Other layouts (interlaced, 4:2:2, 4:4:4, deeper samples, 4:2:0 of odd height,
// which libswscale converts with interpolated chroma) are left to FFmpeg.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/decoder_backend.h"

namespace zk::media {

class Y4mReader final : public DecoderBackend {
public:
    struct Opened {
        std::unique_ptr<Y4mReader> reader;
        // The file is a y4m file this reader refuses (*error says why); false for a file that is
        // not y4m or whose layout is left to FFmpeg.
        bool refused = false;
    };
    // `source` names the file in messages ("cannot open SOURCE: reason"); `path` is where it is.
    static Opened open(const std::string& source, const std::string& path, PixelFormat format, std::string* error);
    ~Y4mReader() override;

    int width() const override { return width_; }
    int height() const override { return height_; }
    double frameRate() const override { return fps_; }
    double duration() const override { return duration_; }
    bool next(VideoFrame& frame) override;
    bool atEnd() const override { return !hasPending_ && ended_; }
    const std::string& error() const override { return error_; }
    bool seek(double seconds) override;
    bool hasAudio() const override { return false; }
    int audioRate() const override { return 0; }
    int audioChannels() const override { return 0; }
    std::size_t takeAudio(std::vector<float>&) override { return 0; }
    void interrupt() override {}

private:
    enum class Chroma { Yuv420, Mono };
    enum class Read { Frame, End, Failed };
    Y4mReader() = default;
    // The next frame at the file position into `out` (its pixels only `convertIt`); the reason
    // of a failure in why_.
    Read readFrame(VideoFrame& out, bool convertIt = true);
    void convert(VideoFrame& out) const;
    void fail(const std::string& why);

    std::string source_;
    std::FILE* file_ = nullptr;
    PixelFormat format_ = PixelFormat::RGBA8;
    int width_ = 0, height_ = 0;
    Chroma chroma_ = Chroma::Yuv420;
    bool fullRange_ = false;
    int rateNum_ = 25, rateDen_ = 1;
    double fps_ = 25;
    double duration_ = 0;
    std::size_t frameBytes_ = 0;
    std::int64_t fileSize_ = 0;
    // Where each frame read so far (and the one after the last) begins: seeking goes back to them.
    std::vector<std::int64_t> frameStarts_;
    std::int64_t nextIndex_ = 0;
    std::vector<std::uint8_t> planes_;
    bool ended_ = false;
    bool hasPending_ = false;
    VideoFrame pending_;
    std::string why_;
    std::string error_;
};

}  // namespace zk::media
