// The y4m reader against FFmpeg (the media module: its y4m demuxer, libswscale, one decoding
// thread) on the demo's camera video, frames converted to RGB8 as the camera feed asks:
// milliseconds per frame, the rounds of the two interleaved. Ends with
//   RESULT y4m_decode_rgb ratio=<native/ffmpeg> target=1.00
// Run: bench_y4m [--rounds N]; on one core: taskset -c 0 bench_y4m

#include <cstdio>
#include <memory>
#include <string>

#include "paired.h"
#include "platform/files/install_layout.h"
#include "platform/video/media_module_loader.h"
#include "platform/video/y4m_reader.h"

namespace {

constexpr int kPasses = 4;  // times the video is decoded in one round

// Seconds per frame of decoding the whole video kPasses times with the decoders `open` makes.
template <typename Open>
double secondsPerFrame(Open open) {
    zk::media::VideoFrame frame;
    int frames = 0;
    const double total = zk::bench::seconds([&] {
        for (int pass = 0; pass < kPasses; ++pass) {
            std::string error;
            auto decoder = open(&error);
            if (!decoder) {
                std::fprintf(stderr, "bench_y4m: %s\n", error.c_str());
                std::exit(1);
            }
            while (decoder->next(frame)) ++frames;
        }
    });
    return total / frames;
}

}  // namespace

int main(int argc, char** argv) {
    zk::bench::Report report(argc, argv, 7);
    const auto demo = zk::findInstalledFolder("demo");
    if (!demo) {
        std::fprintf(stderr, "bench_y4m: no demo folder (build the zarvik_demo_video target)\n");
        return 1;
    }
    const std::string video = (*demo / "camera.y4m").string();
    std::string error;
    const zk::MediaModule* module = zk::MediaModule::find(&error);
    if (!module) {
        std::fprintf(stderr, "bench_y4m: %s\n", error.c_str());
        return 1;
    }
    auto native = [&](std::string* why) {
        return std::move(zk::media::Y4mReader::open(video, video, zk::media::PixelFormat::RGB8, why).reader);
    };
    auto ffmpeg = [&](std::string* why) {
        zk::media::MediaDecoder::Options options;
        options.threads = 1;
        return module->openDecoder(video, zk::media::PixelFormat::RGB8, options, why);
    };
    report.compare(
        "y4m_decode_rgb", "y4m reader", [&] { return secondsPerFrame(native); }, "FFmpeg module",
        [&] { return secondsPerFrame(ffmpeg); }, 1.0);
    return report.finish();
}
