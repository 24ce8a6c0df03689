#pragma once
// Test clips whose frames carry their own frame number: eight vertical bars, the bits of
// the number from the most significant on the left (white = 1, black = 0), over a red band
// at the bottom that shows the channel order. Encoded with the ffmpeg tool at test time.

#include <filesystem>
#include <string>

#include "platform/video/media_decoder.h"

namespace zk::test {

enum class ClipCodec { H264Mp4, Vp9Webm, Y4m };

struct ClipSpec {
    ClipCodec codec = ClipCodec::H264Mp4;
    int width = 160;
    int height = 96;
    int frames = 50;
    int fps = 25;
    bool audio = false;  // a 440 Hz tone at 48000 Hz, stereo, as long as the video
    int keyInterval = 10;
};

// Writes the clip; throws std::runtime_error when ffmpeg fails.
void makeNumberedClip(const std::filesystem::path& path, const ClipSpec& spec);
// The file name extension of a codec's container (".mp4", ".webm", ".y4m").
std::string clipExtension(ClipCodec codec);
// The frame number a decoded frame shows, or -1 when its bars cannot be read.
int numberShownIn(const media::VideoFrame& frame);
// The frame number shown in an image of any size with 3 or 4 channels, rows top first (the
// bars across its whole width, read at 3/8 of its height), or -1.
int numberShownInPixels(const unsigned char* pixels, int width, int height, int channels);

}  // namespace zk::test
