/*
 * Opens a video source through one of two backends and forwards the public decoder calls to
 * whichever was chosen. A source that is not an http(s) URL is offered to the y4m reader first;
 * network URLs, and files that reader neither opens nor refuses, go to the FFmpeg module. The
 * backend lives in Impl beside the source and pixel format it was opened with, so after a
 * successful open the remaining methods are plain forwards and need no null checks.
 */
#include "platform/video/media_decoder.h"

#include "platform/video/decoder_backend.h"
#include "platform/video/media_module_loader.h"
#include "platform/video/y4m_reader.h"

namespace zk::media {

struct MediaDecoder::Impl {
    std::string source;
    PixelFormat format = PixelFormat::RGBA8;
    std::unique_ptr<DecoderBackend> backend;
};

namespace {

bool isNetworkUrl(const std::string& source) {
    return source.starts_with("http://") || source.starts_with("https://");
}

// Returns null on failure. There are three outcomes for a local file: a reader ends the search, a
// refusal ends it with null, and neither of the two lets the module try the same source.
std::unique_ptr<DecoderBackend> openBackend(const std::string& source, PixelFormat format,
                                            const MediaDecoder::Options& options, std::string* error) {
    if (!isNetworkUrl(source)) {
        // A y4m file is read here; one whose layout the reader does not take goes to FFmpeg.
        const std::string path = source.starts_with("file://") ? source.substr(7) : source;
        Y4mReader::Opened y4m = Y4mReader::open(source, path, format, error);
        if (y4m.reader) return std::move(y4m.reader);
        if (y4m.refused) return nullptr;
    }
    std::string why;
    const MediaModule* module = MediaModule::find(&why);
    if (!module) {
        if (error) *error = "cannot open " + source + ": " + why;
        return nullptr;
    }
    return module->openDecoder(source, format, options, error);
}

}  // namespace

MediaDecoder::MediaDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaDecoder::~MediaDecoder() = default;

std::unique_ptr<MediaDecoder> MediaDecoder::open(const std::string& source, PixelFormat format, std::string* error) {
    return open(source, format, error, Options{});
}

std::unique_ptr<MediaDecoder> MediaDecoder::open(const std::string& source, PixelFormat format, std::string* error,
                                                 const Options& options) {
    // The reason is collected locally because the caller's error pointer may be null.
    std::string why;
    if (source.empty()) {
        why = "cannot open the video: no file or URL given";
    } else if (auto backend = openBackend(source, format, options, &why)) {
        auto impl = std::make_unique<Impl>();
        impl->source = source;
        impl->format = format;
        impl->backend = std::move(backend);
        return std::unique_ptr<MediaDecoder>(new MediaDecoder(std::move(impl)));
    } else if (why.empty()) {
        // Guarantees that a null result comes with a non-empty reason, even when the backend gave
        // none.
        why = "cannot open " + source + ": unknown error";
    }
    if (error) *error = why;
    return nullptr;
}

const std::string& MediaDecoder::source() const { return impl_->source; }
int MediaDecoder::width() const { return impl_->backend->width(); }
int MediaDecoder::height() const { return impl_->backend->height(); }
PixelFormat MediaDecoder::format() const { return impl_->format; }
double MediaDecoder::frameRate() const { return impl_->backend->frameRate(); }
double MediaDecoder::duration() const { return impl_->backend->duration(); }
bool MediaDecoder::next(VideoFrame& frame) { return impl_->backend->next(frame); }
bool MediaDecoder::atEnd() const { return impl_->backend->atEnd(); }
const std::string& MediaDecoder::error() const { return impl_->backend->error(); }
bool MediaDecoder::seek(double seconds) { return impl_->backend->seek(seconds); }
bool MediaDecoder::hasAudio() const { return impl_->backend->hasAudio(); }
int MediaDecoder::audioRate() const { return impl_->backend->audioRate(); }
int MediaDecoder::audioChannels() const { return impl_->backend->audioChannels(); }
std::size_t MediaDecoder::takeAudio(std::vector<float>& out) { return impl_->backend->takeAudio(out); }
void MediaDecoder::interrupt() { impl_->backend->interrupt(); }

}  // namespace zk::media
