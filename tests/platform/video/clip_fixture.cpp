/*
 * Draws test pictures that spell out their own frame number, pipes them as raw RGB to an ffmpeg
 * child process, and reads the number back from decoded pixels. Writer and reader share their
 * geometry by convention only: eight equal bars over the top three quarters, red below. A change
 * to the bar layout, the band height or the bit order on one side needs the same change on the
 * other.
 */
#include "clip_fixture.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace zk::test {

std::string clipExtension(ClipCodec codec) {
    switch (codec) {
        case ClipCodec::H264Mp4: return ".mp4";
        case ClipCodec::Vp9Webm: return ".webm";
        case ClipCodec::Y4m: return ".y4m";
    }
    return ".mp4";
}

// The bars hold the low eight bits of the number, so frame 256 looks like frame 0. Returns only
// after ffmpeg has exited.
void makeNumberedClip(const std::filesystem::path& path, const ClipSpec& spec) {
    std::string codecArgs;
    switch (spec.codec) {
        case ClipCodec::H264Mp4:
            // faststart puts the MP4 index before the picture data, which tests that cut a file in
            // half rely on.
            codecArgs = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g " + std::to_string(spec.keyInterval) +
                        (spec.audio ? " -c:a aac" : "") + " -movflags +faststart";
            break;
        case ClipCodec::Vp9Webm:
            codecArgs = "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p -g " +
                        std::to_string(spec.keyInterval) + (spec.audio ? " -c:a libopus" : "");
            break;
        case ClipCodec::Y4m: codecArgs = "-pix_fmt yuv420p"; break;
    }
    const std::string size = std::to_string(spec.width) + "x" + std::to_string(spec.height);
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgb24 -s " + size +
                          " -r " + std::to_string(spec.fps) + " -i -";
    // The sine source has no end of its own; -shortest stops the file with the video.
    if (spec.audio) command += " -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -shortest";
    command += " " + codecArgs + " '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "w");
    if (!pipe) throw std::runtime_error("cannot run ffmpeg");
    std::vector<unsigned char> rgb(static_cast<std::size_t>(spec.width) * spec.height * 3);
    const int band = spec.height * 3 / 4;
    for (int n = 0; n < spec.frames; ++n) {
        for (int y = 0; y < spec.height; ++y) {
            for (int x = 0; x < spec.width; ++x) {
                unsigned char* p = &rgb[(static_cast<std::size_t>(y) * spec.width + x) * 3];
                if (y >= band) {
                    p[0] = 255, p[1] = 0, p[2] = 0;
                    continue;
                }
                // At width 160 a bar is 20 pixels wide: x = 0 to 19 gives bit 7, x = 140 to 159
                // gives bit 0.
                const int bit = 7 - x * 8 / spec.width;
                const unsigned char v = (n >> bit) & 1 ? 255 : 0;
                p[0] = p[1] = p[2] = v;
            }
        }
        std::fwrite(rgb.data(), 1, rgb.size(), pipe);
    }
    // pclose waits for ffmpeg to finish and returns its exit status, so encoding errors surface
    // here.
    if (::pclose(pipe) != 0) throw std::runtime_error("ffmpeg failed to write " + path.string());
}

int numberShownInPixels(const unsigned char* pixels, int width, int height, int channels) {
    // The red band at the bottom tells a numbered picture from any dark screen.
    const unsigned char* red =
        pixels + (static_cast<std::size_t>(height * 7 / 8) * width + width / 2) * static_cast<std::size_t>(channels);
    if (red[0] < 180 || red[1] > 80 || red[2] > 80) return -1;
    int number = 0;
    const int y = height * 3 / 8;
    for (int bar = 0; bar < 8; ++bar) {
        // The middle of each bar, away from edges blurred by compression: 10, 30 and so on up to
        // 150 at width 160.
        const int x = (2 * bar + 1) * width / 16;
        const unsigned char* p =
            pixels + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * static_cast<std::size_t>(channels);
        const int luma = (p[0] + p[1] + p[2]) / 3;
        // A mid grey is neither bar colour, so the picture is refused rather than read as a wrong
        // number.
        if (luma > 40 && luma < 215) return -1;
        number = number * 2 + (luma >= 215 ? 1 : 0);
    }
    return number;
}

int numberShownIn(const media::VideoFrame& frame) {
    const int bpp = media::bytesPerPixel(frame.format);
    std::vector<unsigned char> rgba(static_cast<std::size_t>(frame.width) * frame.height * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(frame.width) * frame.height; ++i) {
        const unsigned char* p = &frame.pixels[i * bpp];
        unsigned char* q = &rgba[i * 4];
        if (bpp == 1) q[0] = q[1] = q[2] = p[0];
        else if (frame.format == media::PixelFormat::BGR8) q[0] = p[2], q[1] = p[1], q[2] = p[0];
        else q[0] = p[0], q[1] = p[1], q[2] = p[2];
        q[3] = 255;
    }
    return numberShownInPixels(rgba.data(), frame.width, frame.height, 4);
}

}  // namespace zk::test
