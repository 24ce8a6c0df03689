// Decode + upload cost per frame of a 1280x720 H.264 clip on one core: our decoder (one
// decoding thread, frames converted to RGBA) with each frame uploaded to the renderer's
// texture, against the `ffmpeg` tool decoding the same clip to null with one thread.
// Rounds of the two alternate so that both see the same machine load; each round decodes
// the whole clip several times over. Prints min/median/max milliseconds per frame and
//   RESULT video_decode_upload_720p ratio=<ours/baseline> target=1.3
// (the ratio of the medians). ZARVIK_BENCH_ROUNDS sets the number of rounds (default 5).

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/render.h"
#include "platform/video/media_decoder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPasses = 4;  // times the clip is decoded in one round

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The clip: 3 s of a moving test picture with noise, so the decoder has real work.
bool makeClip(const fs::path& path) {
    return run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=3 "
               "-vf noise=alls=12:allf=t -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -g 60 -movflags +faststart '" +
               path.string() + "'");
}

// Seconds per frame of the ffmpeg tool, one decoding thread, to the null muxer.
double baselineRound(const fs::path& clip, int frames) {
    const auto start = Clock::now();
    const std::string command = "taskset -c 0 ffmpeg -nostdin -loglevel error -threads 1 -stream_loop " +
                                std::to_string(kPasses - 1) + " -i '" + clip.string() + "' -f null - 2>/dev/null";
    if (!run(command) && !run(command.substr(std::string("taskset -c 0 ").size()))) return -1;
    return seconds(start) / (frames * kPasses);
}

// Seconds per frame of our path: decode, convert to RGBA, upload to the renderer's texture.
double oursRound(const fs::path& clip, int* frameCount, zk::render::Renderer& renderer,
                 zk::render::GraphicsContext& context) {
    zk::media::MediaDecoder::Options options;
    options.threads = 1;
    options.decodeAudio = false;
    std::string error;
    const auto start = Clock::now();
    auto decoder = zk::media::MediaDecoder::open(clip.string(), zk::media::PixelFormat::RGBA8, &error, options);
    if (!decoder) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    auto texture = std::make_shared<zk::render::Texture>();
    texture->mipmaps = false;
    zk::render::FrameDescription frame;
    zk::render::CanvasPass canvas;
    zk::render::UiImageDraw picture;
    picture.rect = {{0, 0}, {static_cast<float>(context.width()), static_cast<float>(context.height())}};
    picture.sprite = texture;
    canvas.items.emplace_back(picture);
    frame.canvases.push_back(canvas);
    zk::media::VideoFrame video;
    int frames = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        if (pass > 0 && !decoder->seek(0)) return -1;
        while (decoder->next(video)) {
            texture->width = video.width;
            texture->height = video.height;
            texture->pixels.swap(video.pixels);
            ++texture->revision;
            renderer.draw(frame);
            ++frames;
        }
    }
    context.gl().Finish();
    *frameCount = frames / kPasses;
    return seconds(start) / frames;
}

struct Stats {
    double min, median, max;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main() {
    // One core for our side too (the decoder's own thread included).
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);

    int rounds = 5;
    if (const char* r = std::getenv("ZARVIK_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(r));
    const fs::path dir = fs::temp_directory_path() / ("zarvik-bench-video-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path clip = dir / "clip720p.mp4";
    if (!makeClip(clip)) {
        std::fprintf(stderr, "cannot make the clip with the ffmpeg tool\n");
        return 1;
    }
    std::string error;
    // The picture is drawn small: what is measured is the upload, not the rasterising.
    auto context = zk::render::GraphicsContext::createOffscreen(128, 72, &error);
    if (!context) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    zk::render::Renderer renderer(*context);

    std::vector<double> ours, baseline;
    int frames = 0;
    // A first round of each warms the caches; it is not counted.
    oursRound(clip, &frames, renderer, *context);
    baselineRound(clip, frames);
    for (int r = 0; r < rounds; ++r) {
        const double o = oursRound(clip, &frames, renderer, *context);
        const double b = baselineRound(clip, frames);
        if (o < 0 || b < 0) {
            std::fprintf(stderr, "a round failed\n");
            return 1;
        }
        ours.push_back(o);
        baseline.push_back(b);
    }
    fs::remove_all(dir);
    const Stats s = stats(ours), t = stats(baseline);
    std::printf("clip: 1280x720, %d frames, decoded %d times a round, %d rounds\n", frames, kPasses, rounds);
    std::printf("ours (decode + RGBA + upload) ms/frame: min %.3f median %.3f max %.3f\n", s.min * 1e3, s.median * 1e3,
                s.max * 1e3);
    std::printf("ffmpeg -threads 1 -f null    ms/frame: min %.3f median %.3f max %.3f\n", t.min * 1e3, t.median * 1e3,
                t.max * 1e3);
    std::printf("RESULT video_decode_upload_720p ratio=%.3f target=1.3\n", s.median / t.median);
    return 0;
}
