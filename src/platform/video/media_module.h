#pragma once
// The boundary between the media decoder and encoder and their loadable module
// (zarvik-media.so), which holds everything that uses the FFmpeg libraries. The module is
// opened the first time a video needs FFmpeg, so the runs that play none (the demo's camera
// video is y4m, read natively) never load FFmpeg and the many libraries it brings. Both sides
// are built together, from this header; the version keeps a module of another build from
// being used.

#include <filesystem>
#include <string>

#include "platform/video/decoder_backend.h"
#include "platform/video/media_encoder.h"

namespace zk::media_module {

constexpr int kVersion = 1;
constexpr const char* kFileName = "zarvik-media.so";
constexpr const char* kEntrySymbol = "zarvik_media_module";

struct Entry {
    int version;
    // As MediaDecoder::open: null with *error ("cannot open SOURCE: reason").
    media::DecoderBackend* (*openDecoder)(const std::string& source, media::PixelFormat format,
                                          const media::MediaDecoder::Options& options, std::string* error);
    // As MediaEncoder::create: null with *error ("cannot write PATH: reason").
    media::EncoderBackend* (*createEncoder)(const std::filesystem::path& path, const media::MediaEncoder::Options& options,
                                            std::string* error);
};

}  // namespace zk::media_module

// The module's one exported function, looked up by kEntrySymbol.
extern "C" __attribute__((visibility("default"))) const zk::media_module::Entry* zarvik_media_module();
