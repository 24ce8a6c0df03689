// The y4m reader against FFmpeg (the media module: its y4m demuxer, libswscale) on the demo's
// camera video, frames converted to RGB8 as the camera feed asks: milliseconds per frame, the
// rounds of the two alternating on one core. Prints min/median/max and
//   RESULT y4m_decode_rgb ratio=<native/ffmpeg> target=1.0
// ZARVIK_BENCH_ROUNDS sets the number of rounds (default 7).

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/install_layout.h"
#include "platform/video/media_module_loader.h"
#include "platform/video/y4m_reader.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPasses = 4;  // times the video is decoded in one round

struct Stats {
    double min, median, max;
};

Stats statsOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// Milliseconds per frame of decoding the whole video kPasses times with the decoders `open` makes.
template <typename Open>
double round(Open open) {
    zk::media::VideoFrame frame;
    int frames = 0;
    const auto start = Clock::now();
    for (int pass = 0; pass < kPasses; ++pass) {
        std::string error;
        auto decoder = open(&error);
        if (!decoder) {
            std::fprintf(stderr, "bench_y4m: %s\n", error.c_str());
            std::exit(1);
        }
        while (decoder->next(frame)) ++frames;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
}

}  // namespace

int main() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
    int rounds = 7;
    if (const char* r = std::getenv("ZARVIK_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(r));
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
    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(round(native));
        theirs.push_back(round(ffmpeg));
    }
    const Stats s = statsOf(ours), t = statsOf(theirs);
    std::printf("y4m reader    ms/frame min %.3f median %.3f max %.3f\n", s.min, s.median, s.max);
    std::printf("FFmpeg module ms/frame min %.3f median %.3f max %.3f\n", t.min, t.median, t.max);
    std::printf("RESULT y4m_decode_rgb ratio=%.3f target=1.0\n", s.median / t.median);
    return 0;
}
