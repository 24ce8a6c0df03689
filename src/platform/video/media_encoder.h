#pragma once
// Encodes RGB frames into an H.264 video file (mp4 or any container FFmpeg names by the
// file's extension) with the FFmpeg libraries of the media module (media_module.h), loaded
// the first time an encoder is made. Used to make the lesson videos at pack time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace zk::media {

class MediaEncoder {
public:
    struct Options {
        int width = 640, height = 360;  // even numbers (4:2:0 chroma)
        int frameRate = 25;
        int quality = 20;      // x264's constant rate factor: lower is better, 18-28 usual
        int keyInterval = 25;  // frames between key frames (seeking decodes from the last one)
    };

    // Null with *error ("cannot write PATH: reason") when the file or the encoder cannot be made.
    static std::unique_ptr<MediaEncoder> create(const std::filesystem::path& path, const Options& options,
                                                std::string* error);
    ~MediaEncoder();
    MediaEncoder(const MediaEncoder&) = delete;
    MediaEncoder& operator=(const MediaEncoder&) = delete;

    // One frame of width x height RGB pixels, rows top first, no padding.
    bool write(const std::uint8_t* rgb, std::string* error);
    // Flushes the encoder and closes the file; the file is complete only after this.
    bool finish(std::string* error);

    struct Impl;

private:
    explicit MediaEncoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zk::media
