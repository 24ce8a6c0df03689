/*
 * Turns RGB24 pictures into an H.264 file with FFmpeg. createFfmpegEncoder() sets the path and
 * options, then open() builds the container, codec, converter and one reusable frame. Each write()
 * converts a picture to YUV420P and sends it to the codec, and drain() passes finished packets on
 * to the container. finish() flushes the codec and completes the file, so it comes after the last
 * write().
 */
#include "platform/video/media_module/ffmpeg_backends.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace zk::media {

namespace {

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class FfmpegEncoder final : public EncoderBackend {
public:
    using Options = MediaEncoder::Options;

    std::string path;
    Options options;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Counts frames in the codec's time base of 1/frameRate second: at 30 frames a second, pts 45
    // is shown at 1.5 s.
    std::int64_t nextPts = 0;
    bool headerWritten = false;
    bool finished = false;

    // A trailer may only follow a header and needs the output still open, so it goes before
    // avio_closep(). After a failed open() some pointers are still null, which FFmpeg's free
    // functions accept.
    ~FfmpegEncoder() override {
        if (format && headerWritten && !finished) av_write_trailer(format);
        if (format && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
        avformat_free_context(format);
        avcodec_free_context(&codec);
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    bool fail(std::string* error, const std::string& why) {
        if (error) *error = "cannot write " + path + ": " + why;
        return false;
    }

    bool open(std::string* error) {
        // YUV420P keeps one colour sample for each 2x2 block, so 640x360 passes and 641x360 is
        // refused.
        if (options.width <= 0 || options.height <= 0 || options.width % 2 || options.height % 2)
            return fail(error, "the size must be even and positive");
        if (options.frameRate <= 0) return fail(error, "the frame rate must be positive");
        int r = avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str());
        if (r < 0 || !format) return fail(error, "no container for this file name (" + avError(r) + ")");
        const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
        if (!h264) h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!h264) return fail(error, "no H.264 encoder in this FFmpeg");
        codec = avcodec_alloc_context3(h264);
        codec->width = options.width;
        codec->height = options.height;
        codec->time_base = AVRational{1, options.frameRate};
        codec->framerate = AVRational{options.frameRate, 1};
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->gop_size = options.keyInterval;
        codec->max_b_frames = 2;
        // Such containers keep the codec's parameter sets in their own header. The flag must be
        // set before avcodec_open2() to have them put in the extradata.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Private options of the encoder. The results are not checked, so an H.264 encoder without
        // them is still used.
        av_opt_set(codec->priv_data, "preset", "medium", 0);
        av_opt_set_int(codec->priv_data, "crf", options.quality, 0);
        r = avcodec_open2(codec, h264, nullptr);
        if (r < 0) return fail(error, "the encoder does not open (" + avError(r) + ")");
        stream = avformat_new_stream(format, nullptr);
        avcodec_parameters_from_context(stream->codecpar, codec);
        // Only a hint: avformat_write_header() may choose another time base, which is why drain()
        // rescales.
        stream->time_base = codec->time_base;
        if (!(format->oformat->flags & AVFMT_NOFILE)) {
            r = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
            if (r < 0) return fail(error, avError(r));
        }
        AVDictionary* muxer = nullptr;
        // The index goes first, so a player streaming the file can start before the end arrives.
        av_dict_set(&muxer, "movflags", "+faststart", 0);
        r = avformat_write_header(format, &muxer);
        av_dict_free(&muxer);
        if (r < 0) return fail(error, avError(r));
        headerWritten = true;
        scaler = sws_getContext(options.width, options.height, AV_PIX_FMT_RGB24, options.width, options.height,
                                AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = options.width;
        frame->height = options.height;
        if (!scaler || av_frame_get_buffer(frame, 0) < 0) return fail(error, "out of memory");
        packet = av_packet_alloc();
        return true;
    }

    // One frame in need not give one packet out, since B-frames make the codec hold pictures back.
    // EAGAIN means it wants more input and EOF that the flush is complete; both count as success.
    bool drain(std::string* error) {
        for (;;) {
            int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return fail(error, avError(r));
            // Every packet lasts one frame: without it the container's edit list drops the last one.
            if (packet->duration <= 0) packet->duration = 1;
            // If the container chose 1/15360 for a codec at 1/30, pts 3 becomes 1536 and duration
            // 1 becomes 512.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, ready for the next round.
            r = av_interleaved_write_frame(format, packet);
            if (r < 0) return fail(error, avError(r));
        }
    }

    // Reads rgb as rows of width * 3 bytes without padding: 1920 bytes a row at 640 wide.
    bool write(const std::uint8_t* rgb, std::string* error) override {
        if (finished) return fail(error, "already finished");
        // The codec may still refer to the previous picture's buffer; the frame then gets a new
        // one instead of overwriting it.
        int r = av_frame_make_writable(frame);
        if (r < 0) return fail(error, avError(r));
        const std::uint8_t* planes[1] = {rgb};
        const int strides[1] = {options.width * 3};
        sws_scale(scaler, planes, strides, 0, options.height, frame->data, frame->linesize);
        frame->pts = nextPts++;
        r = avcodec_send_frame(codec, frame);
        if (r < 0) return fail(error, avError(r));
        return drain(error);
    }

    bool finish(std::string* error) override {
        if (finished) return true;
        // A null frame starts the flush, after which the codec gives up the pictures it held back.
        int r = avcodec_send_frame(codec, nullptr);
        if (r < 0) return fail(error, avError(r));
        if (!drain(error)) return false;
        // Set before the trailer is written, so the destructor does not write a second one even if
        // this one fails.
        finished = true;
        r = av_write_trailer(format);
        if (r < 0) return fail(error, avError(r));
        r = avio_closep(&format->pb);
        if (r < 0) return fail(error, avError(r));
        return true;
    }
};

}  // namespace

EncoderBackend* createFfmpegEncoder(const std::filesystem::path& path, const MediaEncoder::Options& options,
                                    std::string* error) {
    // The encoder's statistics on stderr say nothing a packer's user needs.
    av_log_set_level(AV_LOG_FATAL);
    auto encoder = std::make_unique<FfmpegEncoder>();
    encoder->path = path.string();
    encoder->options = options;
    if (!encoder->open(error)) return nullptr;
    return encoder.release();
}

}  // namespace zk::media
