#pragma once
// The FFmpeg implementations inside the media module (../media_module.h).

#include <filesystem>
#include <string>

#include "platform/video/media_module.h"

namespace zk::media {

DecoderBackend* openFfmpegDecoder(const std::string& source, PixelFormat format, const MediaDecoder::Options& options,
                                  std::string* error);
EncoderBackend* createFfmpegEncoder(const std::filesystem::path& path, const MediaEncoder::Options& options,
                                    std::string* error);

// The module's entry (what zarvik_media_module returns), for a program that links the code.
const media_module::Entry* ffmpegModuleEntry();

}  // namespace zk::media
