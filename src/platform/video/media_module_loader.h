#pragma once
// Opens the media module (media_module.h) the first time a video needs FFmpeg. A module once
// loaded stays loaded for the life of the process, so its code outlives every decoder and
// encoder it made.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/video/media_module.h"

namespace zk {

class MediaModule {
public:
    // The module where the program's modules are (platform/files/install_layout.h), or the one
    // linked into the program (useLinked); null with *error saying it is missing or why it
    // cannot be loaded.
    static const MediaModule* find(std::string* error);
    // The module in this file (a test points it at a missing or broken one).
    static const MediaModule* load(const std::filesystem::path& file, std::string* error);
    // For a program that links the module's code itself (the fuzz harness): find() gives it.
    static void useLinked(const media_module::Entry* entry);

    std::unique_ptr<media::DecoderBackend> openDecoder(const std::string& source, media::PixelFormat format,
                                                       const media::MediaDecoder::Options& options,
                                                       std::string* error) const;
    std::unique_ptr<media::EncoderBackend> createEncoder(const std::filesystem::path& path,
                                                         const media::MediaEncoder::Options& options,
                                                         std::string* error) const;

private:
    explicit MediaModule(const media_module::Entry* entry) : entry_(entry) {}
    const media_module::Entry* entry_;
};

}  // namespace zk
