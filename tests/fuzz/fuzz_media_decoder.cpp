// A local video file (y4m, read natively, or any container and codec FFmpeg knows, through
// the media module's code linked into the harness): opened and decoded for a few frames and a
// seek, or refused with a reason. Every frame that comes out has the size and
// pixel format the decoder announced.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory_file.h"
#include "platform/video/media_decoder.h"
#include "platform/video/media_module/ffmpeg_backends.h"
#include "platform/video/media_module_loader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zk::MediaModule::useLinked(zk::media::ffmpegModuleEntry());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zk::fuzz::MemoryFile file;
    const std::string path = file.hold(data, size);
    zk::media::MediaDecoder::Options options;
    options.threads = 1;
    std::string error;
    auto decoder = zk::media::MediaDecoder::open(path, zk::media::PixelFormat::RGBA8, &error, options);
    if (!decoder) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (decoder->width() <= 0 || decoder->height() <= 0) std::abort();
    const std::size_t frameBytes = static_cast<std::size_t>(decoder->width()) * static_cast<std::size_t>(decoder->height()) * 4;
    auto decodeSome = [&] {
        zk::media::VideoFrame frame;
        std::vector<float> audio;
        for (int i = 0; i < 8; ++i) {
            if (!decoder->next(frame)) break;
            if (frame.width != decoder->width() || frame.height != decoder->height() ||
                frame.format != zk::media::PixelFormat::RGBA8 || frame.pixels.size() != frameBytes)
                std::abort();
            decoder->takeAudio(audio);
        }
    };
    decodeSome();
    if (decoder->seek(0)) decodeSome();
    return 0;
}
