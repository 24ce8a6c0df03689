/*
 * Decodes video and audio with FFmpeg behind the DecoderBackend interface. Opening selects the
 * streams, sets up the codecs and decodes the first frame ahead into `pending`; next() hands that
 * frame out first and then pulls packets until the video decoder yields another. Audio packets met
 * on the way are resampled to interleaved float and queued, and takeAudio() releases them only up
 * to the time of the video frame last decoded or handed out. A seek restarts both decoders at a
 * key frame, decodes forward to the wanted time and again leaves a frame pending. Calls that may
 * block are preceded by a new deadline, which FFmpeg checks through a callback.
 */
#include "platform/video/media_module/ffmpeg_backends.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace zk::media {

namespace {

AVPixelFormat toAv(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGBA8: return AV_PIX_FMT_RGBA;
        case PixelFormat::RGB8: return AV_PIX_FMT_RGB24;
        case PixelFormat::BGR8: return AV_PIX_FMT_BGR24;
        case PixelFormat::GRAY8: return AV_PIX_FMT_GRAY8;
    }
    return AV_PIX_FMT_RGBA;
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool isNetworkUrl(const std::string& source) {
    return source.starts_with("http://") || source.starts_with("https://");
}

std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void quietLibraryLog() {
    // The reasons that matter end up in our own error lines; FFmpeg's chatter on stderr
    // (warnings about every damaged packet) would only bury them.
    static std::once_flag once;
    // The log level is global to the FFmpeg library, not held per decoder, so setting it once is
    // enough.
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Source, format and options must be set before open(). FFmpeg keeps the object's address for the
// interrupt callback, so the object has to stay where it is while the format context exists.
class FfmpegDecoder final : public DecoderBackend {
public:
    using Options = MediaDecoder::Options;

    std::string source;
    PixelFormat format = PixelFormat::RGBA8;
    Options options;

    AVFormatContext* formatContext = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoStream = -1;
    int audioStream = -1;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    // What the resampler was set up for at open: a stream may change its channels, rate or
    // sample format later, and frames that differ are dropped rather than resampled wrongly.
    int audioChannelCount = 0;
    // Also the rate that turns sample counts into seconds in dropAudioBefore() and takeAudio(),
    // since the resampler keeps the input's rate.
    int audioSampleRate = 0;
    int audioSampleFormat = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* audioFrame = nullptr;
    AVFrame* converted = nullptr;  // the pixels out of libswscale, rows aligned and padded
    static constexpr int kConvertedRowAlignment = 64;
    int outWidth = 0, outHeight = 0;  // the size of the frames handed out: the first frame's

    // Nothing resets this flag: after interrupt(), later checks by the callback keep telling
    // FFmpeg to give up.
    std::atomic<bool> interrupted{false};
    // In steady-clock nanoseconds. The initial 0 already lies in the past, so a blocking call made
    // before armDeadline() would count as timed out.
    std::atomic<std::int64_t> deadlineNs{0};
    // Sticky: the I/O context keeps a timed-out read's error, which a later call may report.
    std::atomic<bool> timedOut{false};

    double fps = 30;
    double durationSeconds = 0;
    // Subtracted from the timestamps so that times start at 0: with a time base of 1/90000 and a
    // start of 90000, a frame stamped 93600 is shown at 0.04 s.
    std::int64_t videoStartPts = 0;
    AVRational videoTimeBase{1, 1};

    bool demuxEnded = false;  // the demuxer has no more packets; the decoders were flushed
    bool ended = false;       // the video decoder gave its last frame
    std::string errorText;
    // The bare reason, without the "cannot decode" prefix of errorText, so that open() can build
    // its own "cannot open" message from it.
    std::string errorReason;

    bool hasPending = false;  // a frame decoded ahead (at open and after a seek)
    VideoFrame pending;
    // Time of the last decoded video frame; -1 means none since the opening or the last seek.
    double lastTime = -1;
    std::int64_t nextIndex = 0;

    std::vector<float> audioSamples;  // interleaved, from audioStartTime on
    // Time of the first queued sample, -1 while no audio has been decoded. It has to advance
    // whenever samples are removed from the front of the queue, or sound and picture drift apart.
    double audioStartTime = -1;
    double audioEndTime = 0;  // the video time up to which takeAudio() hands out samples

    ~FfmpegDecoder() override { close(); }

    // Works after an open() that stopped at any step, because these FFmpeg functions accept null.
    // sws_freeContext() takes the pointer by value and cannot clear it, hence the explicit reset
    // of the scaler.
    void close() {
        sws_freeContext(scaler);
        scaler = nullptr;
        swr_free(&resampler);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&formatContext);
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&audioFrame);
        av_frame_free(&converted);
    }

    // FFmpeg calls this while an operation may block; a non-zero result makes it abandon the
    // operation, normally with AVERROR_EXIT, which reason() translates. Cancellation is tested
    // before the deadline, so a cancelled wait is not recorded as a timeout.
    static int interruptCallback(void* opaque) {
        auto* self = static_cast<FfmpegDecoder*>(opaque);
        if (self->interrupted.load() || (self->options.cancel && self->options.cancel->load())) return 1;
        if (steadyNowNs() > self->deadlineNs.load()) {
            self->timedOut = true;
            return 1;
        }
        return 0;
    }

    // Gives the next library call a full timeout of its own. It is called before each open, probe,
    // packet read and seek, so the limit applies to a single wait and not to the whole playback.
    void armDeadline() {
        deadlineNs = steadyNowNs() + static_cast<std::int64_t>(options.networkTimeoutSeconds * 1e9);
    }

    // Why a library call failed, in words a user can act on.
    std::string reason(int code) const {
        if (code == AVERROR_EXIT) {
            if (interrupted.load() || (options.cancel && options.cancel->load())) return "interrupted";
            if (timedOut) return "no answer within " + std::to_string(static_cast<int>(options.networkTimeoutSeconds)) + " s";
        }
        return avError(code);
    }

    bool openInput(std::string* error) {
        formatContext = avformat_alloc_context();
        // The callback must be in place before avformat_open_input(), because connecting and
        // reading the header can already block.
        formatContext->interrupt_callback.callback = &FfmpegDecoder::interruptCallback;
        formatContext->interrupt_callback.opaque = this;

        AVDictionary* dict = nullptr;
        std::string url;
        if (isNetworkUrl(source)) {
            url = source;
            // Limits what the input may open in turn: a network stream can reach only these
            // protocols, and a local file that refers to other resources can reach only files.
            av_dict_set(&dict, "protocol_whitelist", "http,https,tcp,tls", 0);
            // The option is in microseconds: 10 s becomes 10000000.
            av_dict_set_int(&dict, "rw_timeout", static_cast<std::int64_t>(options.networkTimeoutSeconds * 1e6), 0);
        } else {
            // A path is always a file: "file:" keeps a colon in the name from naming a protocol.
            std::string path = source.starts_with("file://") ? source.substr(7) : source;
            url = "file:" + path;
            av_dict_set(&dict, "protocol_whitelist", "file", 0);
        }
        armDeadline();
        int r = avformat_open_input(&formatContext, url.c_str(), nullptr, &dict);
        // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success
        // and on failure alike.
        av_dict_free(&dict);
        if (r < 0) {
            *error = "cannot open " + source + ": " + reason(r);
            return false;
        }
        armDeadline();
        r = avformat_find_stream_info(formatContext, nullptr);
        if (r < 0) {
            *error = "cannot open " + source + ": " + reason(r);
            return false;
        }
        return true;
    }

    // On failure the allocated context may remain in *context; close() frees it for video, and
    // open() frees it at once for audio.
    bool openCodec(int streamIndex, AVCodecContext** context, std::string* error) {
        AVStream* stream = formatContext->streams[streamIndex];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) {
            *error = "cannot open " + source + ": no decoder for " + avcodec_get_name(stream->codecpar->codec_id);
            return false;
        }
        *context = avcodec_alloc_context3(codec);
        // Copies the stream's size, sample format and codec setup data into the context, which
        // many codecs need before avcodec_open2().
        avcodec_parameters_to_context(*context, stream->codecpar);
        (*context)->pkt_timebase = stream->time_base;
        (*context)->thread_count = options.threads;
        int r = avcodec_open2(*context, codec, nullptr);
        if (r < 0) {
            *error = "cannot open " + source + ": " + reason(r);
            return false;
        }
        return true;
    }

    // Sets up a conversion that changes only the sample format, to interleaved float; channel
    // layout and rate stay the same on both sides. A stream that gives just a channel count gets
    // FFmpeg's default layout for that count.
    bool openAudio() {
        AVChannelLayout layout{};
        if (audio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, audio->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&layout, &audio->ch_layout);
        int r = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLT, audio->sample_rate, &layout,
                                    audio->sample_fmt, audio->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (r < 0 || swr_init(resampler) < 0 || audio->ch_layout.nb_channels <= 0 || audio->sample_rate <= 0) {
            swr_free(&resampler);
            return false;
        }
        audioChannelCount = audio->ch_layout.nb_channels;
        audioSampleRate = audio->sample_rate;
        audioSampleFormat = audio->sample_fmt;
        return true;
    }

    // Needs a non-null error pointer, which openFfmpegDecoder() provides. Any false return may
    // leave partly built state behind for the destructor to release.
    bool open(std::string* error) {
        quietLibraryLog();
        if (!openInput(error)) return false;
        videoStream = av_find_best_stream(formatContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoStream < 0) {
            *error = "cannot open " + source + ": no video track";
            return false;
        }
        if (!openCodec(videoStream, &video, error)) return false;
        AVStream* stream = formatContext->streams[videoStream];
        videoTimeBase = stream->time_base;
        videoStartPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        AVRational rate = av_guess_frame_rate(formatContext, stream, nullptr);
        fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30.0;
        // The video stream's own duration is preferred, in its time base: 128000 ticks of 1/12800
        // s are 10 s. The container's duration, in units of AV_TIME_BASE, is the fallback, and 0
        // means unknown.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            durationSeconds = static_cast<double>(stream->duration) * av_q2d(videoTimeBase);
        else if (formatContext->duration != AV_NOPTS_VALUE && formatContext->duration > 0)
            durationSeconds = static_cast<double>(formatContext->duration) / AV_TIME_BASE;

        if (options.decodeAudio) {
            // Passing the video stream as the related one makes FFmpeg prefer audio of the same
            // program. Trouble with the audio does not fail the opening: the context is freed,
            // audioStream stays -1 and the video plays without sound.
            int a = av_find_best_stream(formatContext, AVMEDIA_TYPE_AUDIO, -1, videoStream, nullptr, 0);
            std::string ignored;
            if (a >= 0 && openCodec(a, &audio, &ignored) && openAudio())
                audioStream = a;
            else
                avcodec_free_context(&audio);
        }
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        audioFrame = av_frame_alloc();

        // Decoding without converting leaves the picture in `frame`, where convert() picks it up.
        // This first conversion also fixes the output size for the rest of the stream.
        if (!decode(pending, false) || !convert(pending)) {
            *error = "cannot open " + source + ": " +
                     (errorReason.empty() ? std::string("no frame decodes") : "the first frame does not decode (" + errorReason + ")");
            return false;
        }
        hasPending = true;
        return true;
    }

    // Frames without a timestamp are placed one frame after the previous one: at 25 fps, 0.40 s is
    // followed by 0.44 s.
    double frameTime(const AVFrame* f) const {
        std::int64_t pts = f->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) return lastTime < 0 ? 0 : lastTime + 1.0 / fps;
        return static_cast<double>(pts - videoStartPts) * av_q2d(videoTimeBase);
    }

    void fail(const std::string& why) {
        errorReason = why;
        errorText = "cannot decode " + source + ": " + why;
    }

    // Empties the audio decoder after each packet, so that it is ready to accept the next one.
    void drainAudio() {
        while (avcodec_receive_frame(audio, audioFrame) == 0) {
            const int channels = audioChannelCount;
            const bool likeTheStart = audioFrame->ch_layout.nb_channels == channels &&
                                      audioFrame->sample_rate == audioSampleRate && audioFrame->format == audioSampleFormat;
            // An upper bound on the samples per channel that the resampler can return, including
            // any it holds back. A capacity of 0 skips the frame.
            const int capacity = likeTheStart ? swr_get_out_samples(resampler, audioFrame->nb_samples) : 0;
            if (capacity > 0) {
                // Only the first queued frame sets the start time; later samples are placed by
                // their count from there.
                if (audioStartTime < 0) {
                    std::int64_t pts = audioFrame->best_effort_timestamp;
                    AVStream* s = formatContext->streams[audioStream];
                    std::int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
                    audioStartTime = pts == AV_NOPTS_VALUE ? std::max(0.0, lastTime)
                                                           : static_cast<double>(pts - start) * av_q2d(s->time_base);
                }
                std::size_t offset = audioSamples.size();
                audioSamples.resize(offset + static_cast<std::size_t>(capacity) * channels);
                auto* out = reinterpret_cast<std::uint8_t*>(audioSamples.data() + offset);
                int got = swr_convert(resampler, &out, capacity, const_cast<const std::uint8_t**>(audioFrame->extended_data),
                                      audioFrame->nb_samples);
                // Cuts the queue back from the reserved capacity to what was really written. For
                // stereo, 1024 samples per channel take 2048 floats, and a negative error result
                // counts as none.
                audioSamples.resize(offset + static_cast<std::size_t>(std::max(got, 0)) * channels);
            }
            av_frame_unref(audioFrame);
        }
    }

    // Decodes the next video frame into `frame` (unconverted); fills `out`'s time and index.
    // With `convertIt` the pixels are converted too.
    bool decode(VideoFrame& out, bool convertIt) {
        // Asks the decoder for a frame first and feeds it a packet only on EAGAIN. One packet may
        // yield no frame or several, and a decoder that has just returned EAGAIN is ready for
        // input.
        for (;;) {
            int r = avcodec_receive_frame(video, frame);
            if (r == 0) {
                out.time = frameTime(frame);
                lastTime = out.time;
                out.index = nextIndex++;
                // Audio is released up to the end of this frame's display time, not just to its
                // start.
                audioEndTime = out.time + 1.0 / fps;
                return convertIt ? convert(out) : true;
            }
            if (r == AVERROR_EOF) {
                ended = true;
                checkEndedEarly();
                return false;
            }
            if (r != AVERROR(EAGAIN)) {
                // A cut file often ends in a partial packet that the decoder refuses.
                fail(endsEarly() ? reason(r) + " (" + endedEarlyText() + ")" : reason(r));
                ended = true;
                return false;
            }
            // The decoder was already flushed, so asking for more input now means that nothing
            // further can come; without this exit the loop would read past the end again.
            if (demuxEnded) {
                ended = true;
                return false;
            }
            armDeadline();
            r = av_read_frame(formatContext, packet);
            if (r < 0) {
                // Demuxers report a failed read as the end of the file; the I/O context keeps the error.
                const int ioError = formatContext->pb ? formatContext->pb->error : 0;
                if (ioError < 0) {
                    fail(reason(ioError));
                    ended = true;
                    return false;
                }
                if (r != AVERROR_EOF) {
                    // A demuxer whose index points past the end of the file.
                    fail(endsEarly() ? reason(r) + " (" + endedEarlyText() + ")" : reason(r));
                    ended = true;
                    return false;
                }
                demuxEnded = true;
                // A null packet starts draining: the decoder gives out the frames it held back for
                // reordering and then reports AVERROR_EOF.
                avcodec_send_packet(video, nullptr);
                if (audio) {
                    avcodec_send_packet(audio, nullptr);
                    drainAudio();
                }
                continue;
            }
            if (packet->stream_index == videoStream) {
                // A damaged packet is skipped; the decoder conceals what it can.
                avcodec_send_packet(video, packet);
            } else if (audio && packet->stream_index == audioStream) {
                if (avcodec_send_packet(audio, packet) == 0) drainAudio();
            }
            // The packet's data belongs to this loop once it has been read, including packets of
            // streams that are not played, so it is released on every pass.
            av_packet_unref(packet);
        }
    }

    // A stream that stops well before the duration its header gives was cut short.
    bool endsEarly() const {
        if (durationSeconds <= 0) return false;
        if (audioStream >= 0 && formatContext->streams[videoStream]->duration == AV_NOPTS_VALUE) return false;
        const double frame = 1.0 / fps;
        return std::max(lastTime, 0.0) + frame < durationSeconds - 2 * frame - 0.05;
    }

    std::string endedEarlyText() const {
        char text[96];
        std::snprintf(text, sizeof text, "the stream ends at %.2f s of %.2f s: truncated",
                      std::max(lastTime, 0.0) + 1.0 / fps, durationSeconds);
        return text;
    }

    void checkEndedEarly() {
        // An earlier error keeps its message, and with no frame decoded since a seek there is no
        // end time to judge by.
        if (errorText.empty() && lastTime >= 0 && endsEarly()) fail(endedEarlyText());
    }

    bool convert(VideoFrame& out) {
        // Every frame comes out at the size of the first one, which the decoder announces: a
        // stream that changes its picture size part way is scaled back to it.
        if (outWidth == 0) {
            outWidth = frame->width;
            outHeight = frame->height;
        }
        const int w = outWidth, h = outHeight;
        // Returns the same scaler while size and formats are unchanged, and otherwise frees it and
        // makes a new one, so the result must replace the old pointer.
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w, h,
                                      toAv(format), SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) {
            fail("cannot convert the frame's pixel format");
            av_frame_unref(frame);
            return false;
        }
        // libswscale writes whole SIMD blocks: up to a few dozen bytes past the end of a row
        // and past the end of the picture for widths that are not a multiple of 8 or odd
        // heights. So it converts into a frame with aligned rows and padding, which is then
        // copied into the frame's tight rows.
        if (!prepareConverted(w, h)) {
            fail("cannot convert the frame: out of memory");
            av_frame_unref(frame);
            return false;
        }
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, converted->data, converted->linesize);
        av_frame_unref(frame);
        out.width = w;
        out.height = h;
        out.format = format;
        const int stride = w * bytesPerPixel(format);
        out.pixels.resize(static_cast<std::size_t>(stride) * h);
        // Copies row by row, because the aligned source rows can be longer than the tight ones: a
        // 641-pixel RGB8 row is 1923 bytes here but occupies a multiple of 64 there.
        av_image_copy_plane(out.pixels.data(), stride, converted->data[0], converted->linesize[0], stride, h);
        return true;
    }

    // The conversion target for a w x h picture, kept while the size stays the same.
    bool prepareConverted(int w, int h) {
        if (converted && converted->width == w && converted->height == h) return true;
        av_frame_free(&converted);
        converted = av_frame_alloc();
        if (!converted) return false;
        converted->format = toAv(format);
        converted->width = w;
        converted->height = h;
        if (av_frame_get_buffer(converted, kConvertedRowAlignment) < 0) {
            // A frame without a buffer must not stay behind, or the size check at the top would
            // accept it on the next call.
            av_frame_free(&converted);
            return false;
        }
        return true;
    }

    // Returns true also when the target lies past the last frame and no error occurred; nothing is
    // pending then, and the following next() returns false.
    bool seek(double seconds) override {
        errorText.clear();
        errorReason.clear();
        seconds = std::max(0.0, seconds);
        // Converts seconds to stream ticks, rounded down: 2.5 s at 1/12800 is tick 32000 after the
        // stream's start. Rounding up could pass the key frame that belongs to the target.
        const auto target = videoStartPts + static_cast<std::int64_t>(std::floor(seconds / av_q2d(videoTimeBase)));
        armDeadline();
        // The backward flag asks for a key frame at or before the target, since decoding cannot
        // start between key frames. The second attempt sets the same upper limit through a range.
        int r = av_seek_frame(formatContext, videoStream, target, AVSEEK_FLAG_BACKWARD);
        if (r < 0) {
            armDeadline();
            r = avformat_seek_file(formatContext, videoStream, INT64_MIN, target, target, 0);
        }
        if (r < 0) {
            fail("cannot seek to " + std::to_string(seconds) + " s: " + reason(r));
            return false;
        }
        // Drops frames still buffered from the old position, and lets a decoder that was drained
        // at the end accept packets again.
        avcodec_flush_buffers(video);
        if (audio) avcodec_flush_buffers(audio);
        demuxEnded = false;
        ended = false;
        hasPending = false;
        lastTime = -1;
        audioSamples.clear();
        audioStartTime = -1;
        // Frames before the target (from the key frame on) are decoded and dropped unconverted.
        // Timestamps in milliseconds (webm) round frame times by up to half a millisecond.
        const double tolerance = std::min(0.001, 0.25 / fps);
        for (;;) {
            if (!decode(pending, false)) return errorText.empty();  // past the end: nothing to return
            if (pending.time >= seconds - tolerance) break;
            av_frame_unref(frame);
        }
        // The frames skipped on the way do not tell the frame number, so it is derived from the
        // time: 2.52 s at 25 fps is frame 63, and counting continues with 64.
        pending.index = static_cast<std::int64_t>(std::llround(pending.time * fps));
        nextIndex = pending.index + 1;
        if (!convert(pending)) return false;
        dropAudioBefore(pending.time);
        hasPending = true;
        return true;
    }

    // Removes the sound that was decoded between the key frame and the target. With stereo at
    // 48000 Hz queued from 1.5 s, a time of 2.0 s drops 24000 samples per channel, or 48000
    // floats.
    void dropAudioBefore(double time) {
        if (audioStartTime < 0 || !audio || time <= audioStartTime) return;
        const int channels = audioChannelCount;
        auto frames = static_cast<std::size_t>((time - audioStartTime) * audioSampleRate);
        std::size_t floats = std::min(audioSamples.size(), frames * channels);
        audioSamples.erase(audioSamples.begin(), audioSamples.begin() + static_cast<std::ptrdiff_t>(floats));
        // Advances by what was really removed, which is less than asked for when the queue is
        // short.
        audioStartTime += static_cast<double>(floats / channels) / audioSampleRate;
    }

    // The calls of MediaDecoder.
    int width() const override { return pending.width > 0 ? pending.width : video->width; }
    int height() const override { return pending.height > 0 ? pending.height : video->height; }
    double frameRate() const override { return fps; }
    double duration() const override { return durationSeconds; }
    bool atEnd() const override { return !hasPending && ended; }
    const std::string& error() const override { return errorText; }
    bool hasAudio() const override { return audioStream >= 0; }
    int audioRate() const override { return audio ? audioSampleRate : 0; }
    int audioChannels() const override { return audio ? audioChannelCount : 0; }
    void interrupt() override { interrupted = true; }

    bool next(VideoFrame& out) override {
        if (hasPending) {
            hasPending = false;
            handOver(pending, out);
            audioEndTime = out.time + 1.0 / fps;
            return true;
        }
        // Comes before the error is cleared, so a failure that ended the stream stays readable
        // through error() on repeated calls.
        if (ended) return false;
        errorText.clear();
        errorReason.clear();
        return decode(out, true);
    }

    // Appends to `out` and returns samples per channel, not floats. With audio from 0 s at 48000
    // Hz and a first frame at 25 fps, 0.04 s gives 1920; a remaining fraction of a sample stays
    // queued for the next call.
    std::size_t takeAudio(std::vector<float>& out) override {
        if (!audio || audioStartTime < 0 || audioSamples.empty()) return 0;
        const int channels = audioChannelCount;
        // Once the video has ended no later frame would release the rest, so everything queued is
        // handed out; a call after next() returns false therefore collects the tail.
        const double until = ended ? 1e300 : audioEndTime;
        if (until <= audioStartTime) return 0;
        const double wanted = (until - audioStartTime) * audioSampleRate;
        const std::size_t available = audioSamples.size() / channels;
        // The cap at 1e15 keeps the conversion to an integer defined when `until` is 1e300.
        const std::size_t frames = std::min(available, static_cast<std::size_t>(std::min(wanted, 1e15)));
        out.insert(out.end(), audioSamples.begin(), audioSamples.begin() + static_cast<std::ptrdiff_t>(frames * channels));
        audioSamples.erase(audioSamples.begin(), audioSamples.begin() + static_cast<std::ptrdiff_t>(frames * channels));
        audioStartTime += static_cast<double>(frames) / audioSampleRate;
        return frames;
    }
};

}  // namespace

// The caller owns the returned decoder. On failure the unique_ptr destroys it, which closes
// whatever had been opened.
DecoderBackend* openFfmpegDecoder(const std::string& source, PixelFormat format, const MediaDecoder::Options& options,
                                  std::string* error) {
    auto decoder = std::make_unique<FfmpegDecoder>();
    decoder->source = source;
    decoder->format = format;
    decoder->options = options;
    std::string why;
    if (!decoder->open(&why)) {
        if (error) *error = why.empty() ? "cannot open " + source + ": unknown error" : why;
        return nullptr;
    }
    return decoder.release();
}

}  // namespace zk::media
