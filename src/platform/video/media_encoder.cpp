/*
 * Makes a video encoder by finding the media module and asking it for a backend, which then does
 * the work of write() and finish(). A MediaEncoder is built only around a backend that exists, so
 * the two forwards at the end need no null check.
 */
#include "platform/video/media_encoder.h"

#include "platform/video/decoder_backend.h"
#include "platform/video/media_module_loader.h"

namespace zk::media {

struct MediaEncoder::Impl {
    std::unique_ptr<EncoderBackend> backend;
};

MediaEncoder::MediaEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaEncoder::~MediaEncoder() = default;

std::unique_ptr<MediaEncoder> MediaEncoder::create(const std::filesystem::path& path, const Options& options,
                                                   std::string* error) {
    std::string why;
    const MediaModule* module = MediaModule::find(&why);
    if (!module) {
        // The module lookup only says why it failed, so the path is put in front here; a failing
        // createEncoder receives the caller's error pointer directly.
        if (error) *error = "cannot write " + path.string() + ": " + why;
        return nullptr;
    }
    auto backend = module->createEncoder(path, options, error);
    if (!backend) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->backend = std::move(backend);
    return std::unique_ptr<MediaEncoder>(new MediaEncoder(std::move(impl)));
}

bool MediaEncoder::write(const std::uint8_t* rgb, std::string* error) { return impl_->backend->write(rgb, error); }
bool MediaEncoder::finish(std::string* error) { return impl_->backend->finish(error); }

}  // namespace zk::media
