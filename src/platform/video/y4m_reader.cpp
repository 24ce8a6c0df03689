/*
 * Parses a y4m file's header, reads its frames in order and converts their planes to the requested
 * pixel format. open() either returns a reader, refuses the file with a message, or returns
 * neither so that the caller can try another decoder. Frames pass through readFrame(), which
 * checks the FRAME line and the remaining size, fills planes_ and calls convert(). The file
 * position, nextIndex_ and frameStarts_ must stay in step, since frame times and seeking both
 * depend on them. A frame decoded early by open() or seek() waits in pending_ until next() hands
 * it over.
 */
#include "platform/video/y4m_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

#include <opencv2/core/hal/intrin.hpp>

namespace zk::media {

namespace {

constexpr std::string_view kMagic = "YUV4MPEG2 ";
// The line limits stop a file without line ends from being read into memory whole.
constexpr std::size_t kMaxHeaderBytes = 4096;
constexpr std::size_t kMaxFrameHeaderBytes = 1024;
// Bounds the sizes computed later: 16384 x 16384 pixels of 4 bytes are 1,073,741,824 bytes, and
// the 4:2:0 planes of such a picture are 402,653,184 bytes.
constexpr int kMaxSide = 16384;

// A decimal number of at most 9 digits, nothing else.
bool parseNumber(std::string_view text, int* value) {
    // Nine digits give at most 999,999,999, which fits an int, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// One text line from the file's position up to '\n' (not kept), at most `limit` bytes;
// false at the end of the file or when the line is longer.
bool readLine(std::FILE* file, std::size_t limit, std::string* line, bool* sawAny) {
    // `sawAny` lets the caller tell a file that ends exactly here from one that ends inside a
    // line.
    line->clear();
    *sawAny = false;
    for (;;) {
        const int c = std::fgetc(file);
        if (c == EOF) return false;
        *sawAny = true;
        if (c == '\n') return true;
        // Checked after the line end, so a line of exactly `limit` bytes still passes. A line that
        // is too long comes back with `limit` bytes, by which open() chooses its message.
        if (line->size() >= limit) return false;
        line->push_back(static_cast<char>(c));
    }
}

// BT.601 in the fixed point of libswscale's vectorised conversion, whose results the reader
// reproduces: samples scaled by 8, each term the high half of a 16-bit product, summed and
// saturated to a byte. Limited range stretches luma by 255/219 from 16; full range scales the
// chroma terms by 224/255.
struct Coefficients {
    // The factors for luma, V to red, U to blue, U to green and V to green. yOffset is the luma
    // black level, scaled by 8 like the samples.
    int y, yOffset, vr, ub, ug, vg;
};

Coefficients coefficientsFor(bool fullRange) {
    std::int64_t crv = 104597, cbu = 132201, cgu = -25675, cgv = -53279, cy = 1 << 16, oy = 0;
    if (fullRange) {
        crv = crv * 224 / 255, cbu = cbu * 224 / 255, cgu = cgu * 224 / 255, cgv = cgv * 224 / 255;
    } else {
        cy = cy * 255 / 219;
        oy = 16 << 16;
    }
    // Adding half before the shift rounds to the nearest integer. For limited range, cy is 76309
    // and ends as 9539, and the offset 16 ends as 128.
    auto toInt16 = [](std::int64_t f) { return static_cast<int>((f + (1 << 15)) >> 16); };
    return {toInt16(cy << 13), toInt16(oy << 3), toInt16(crv << 13), toInt16(cbu << 13), toInt16(cgu << 13),
            toInt16(cgv << 13)};
}

// The high half of a signed 16 x 16 bit product.
int high(int a, int b) { return (a * b) >> 16; }

// Each term depends on one sample, so it is looked up: the luma term by Y, the chroma terms of
// red, green and blue by U and V.
struct Terms {
    std::array<int, 256> y{}, vr{}, ug{}, vg{}, ub{};
};

// Fills the tables for the 256 sample values. In limited range Y = 16 gives (128 - 128) * 9539 >>
// 16 = 0 and Y = 235 gives 1752 * 9539 >> 16 = 255. In full range the luma factor is 8192, so each
// Y maps to itself. The 1024 is the neutral chroma 128 scaled by 8, so U = V = 128 adds nothing
// and the pixel is grey.
Terms termsFor(bool fullRange) {
    const Coefficients k = coefficientsFor(fullRange);
    Terms t;
    for (int i = 0; i < 256; ++i) {
        const int scaled = i << 3, chroma = scaled - 1024;
        t.y[i] = high(scaled - k.yOffset, k.y);
        t.vr[i] = high(chroma, k.vr);
        t.ug[i] = high(chroma, k.ug);
        t.vg[i] = high(chroma, k.vg);
        t.ub[i] = high(chroma, k.ub);
    }
    return t;
}

// Sums can leave the byte range: in limited range Y = 235 with V = 255 gives red 255 + 202 = 457,
// stored as 255.
inline std::uint8_t saturate(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// R and B are the byte positions of red and blue within the pixel; green is at 1 in each of the
// layouts used here.
template <int Channels, int R, int B>
inline void putPixel(std::uint8_t* dst, int luma, int r, int g, int b) {
    dst[R] = saturate(luma + r);
    dst[1] = saturate(luma + g);
    dst[B] = saturate(luma + b);
    if constexpr (Channels == 4) dst[3] = 255;
}

// One row of a 4:2:0 picture into `dst`, each chroma sample for two pixels: 16 pixels at a
// time with vector instructions (the same products, saturating sums and packing as
// libswscale's), the rest with the looked-up terms, which give the same values.
template <int Channels, int R, int B>
void convertRow(const std::uint8_t* yRow, const std::uint8_t* uRow, const std::uint8_t* vRow, int width,
                const Coefficients& k, const Terms& t, std::uint8_t* dst) {
    // x carries on through the three loops below. A row of 35 pixels takes 0 to 31 with vectors,
    // 32 and 33 as a pair, and 34 alone with chroma sample 17.
    int x = 0;
#if CV_SIMD128
    const cv::v_int16x8 yOffset = cv::v_setall_s16(static_cast<short>(k.yOffset)), chromaOffset = cv::v_setall_s16(1024);
    const cv::v_int16x8 cy = cv::v_setall_s16(static_cast<short>(k.y)), cvr = cv::v_setall_s16(static_cast<short>(k.vr)),
                        cug = cv::v_setall_s16(static_cast<short>(k.ug)), cvg = cv::v_setall_s16(static_cast<short>(k.vg)),
                        cub = cv::v_setall_s16(static_cast<short>(k.ub));
    const cv::v_uint8x16 opaque = cv::v_setall_u8(255);
    // A turn reads 16 luma and 8 chroma samples, so the bound keeps the loads inside the row. x
    // stays a multiple of 16, which keeps x / 2 on the matching chroma sample.
    for (; x + 16 <= width; x += 16, dst += 16 * Channels) {
        cv::v_uint16x8 y0, y1;
        cv::v_expand(cv::v_load(yRow + x), y0, y1);
        // The samples are widened to 16 bits first; scaled by 8 they reach at most 2040, well
        // within a signed 16-bit lane.
        const cv::v_int16x8 luma0 = cv::v_mul_hi(cv::v_shl<3>(cv::v_reinterpret_as_s16(y0)) - yOffset, cy);
        const cv::v_int16x8 luma1 = cv::v_mul_hi(cv::v_shl<3>(cv::v_reinterpret_as_s16(y1)) - yOffset, cy);
        const cv::v_int16x8 u = cv::v_shl<3>(cv::v_reinterpret_as_s16(cv::v_load_expand(uRow + x / 2))) - chromaOffset;
        const cv::v_int16x8 v = cv::v_shl<3>(cv::v_reinterpret_as_s16(cv::v_load_expand(vRow + x / 2))) - chromaOffset;
        cv::v_int16x8 r0, r1, g0, g1, b0, b1;
        const cv::v_int16x8 r = cv::v_mul_hi(v, cvr), g = cv::v_mul_hi(u, cug) + cv::v_mul_hi(v, cvg),
                            b = cv::v_mul_hi(u, cub);
        // Zipping a vector with itself doubles each element, which spreads 8 chroma terms over 16
        // pixels.
        cv::v_zip(r, r, r0, r1);
        cv::v_zip(g, g, g0, g1);
        cv::v_zip(b, b, b0, b1);
        // Packing to unsigned bytes clamps to 0..255, the counterpart of saturate() in the scalar
        // loops.
        const cv::v_uint8x16 red = cv::v_pack_u(luma0 + r0, luma1 + r1), green = cv::v_pack_u(luma0 + g0, luma1 + g1),
                             blue = cv::v_pack_u(luma0 + b0, luma1 + b1);
        // For R == 0 red is stored first, otherwise blue, matching the positions putPixel() uses.
        const cv::v_uint8x16& first = R == 0 ? red : blue;
        const cv::v_uint8x16& third = R == 0 ? blue : red;
        if constexpr (Channels == 4)
            cv::v_store_interleave(dst, first, green, third, opaque);
        else
            cv::v_store_interleave(dst, first, green, third);
    }
#else
    (void)k;
#endif
    for (; x + 1 < width; x += 2, dst += 2 * Channels) {
        const int u = uRow[x / 2], v = vRow[x / 2];
        const int r = t.vr[v], g = t.ug[u] + t.vg[v], b = t.ub[u];
        putPixel<Channels, R, B>(dst, t.y[yRow[x]], r, g, b);
        putPixel<Channels, R, B>(dst + Channels, t.y[yRow[x + 1]], r, g, b);
    }
    // An odd width leaves one pixel, whose chroma sample exists because chroma rows are (width +
    // 1) / 2 samples long.
    if (x < width) {
        const int u = uRow[x / 2], v = vRow[x / 2];
        putPixel<Channels, R, B>(dst, t.y[yRow[x]], t.vr[v], t.ug[u] + t.vg[v], t.ub[u]);
    }
}

}  // namespace

Y4mReader::Opened Y4mReader::open(const std::string& source, const std::string& path, PixelFormat format,
                                  std::string* error) {
    Opened result;
    // Marks the file as refused, unlike the plain `return result` below, which leaves `refused`
    // false and the reader null to pass the file on.
    auto refuse = [&](const std::string& why) {
        if (error) *error = "cannot open " + source + ": " + why;
        result.refused = true;
        result.reader.reset();
        return std::move(result);
    };
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return refuse(std::strerror(errno));
    // make_unique cannot reach the private constructor. From here the reader owns the file, so the
    // early returns below close it through the destructor.
    auto reader = std::unique_ptr<Y4mReader>(new Y4mReader());
    reader->file_ = file;
    reader->source_ = source;
    reader->format_ = format;

    char magic[kMagic.size()];
    if (std::fread(magic, 1, sizeof magic, file) != sizeof magic || std::string_view(magic, sizeof magic) != kMagic)
        return result;  // not y4m: FFmpeg's
    std::string header;
    bool sawAny = false;
    if (!readLine(file, kMaxHeaderBytes, &header, &sawAny))
        return refuse(header.size() >= kMaxHeaderBytes ? "the y4m header is too long" : "the y4m header is cut short");

    bool haveWidth = false, haveHeight = false;
    std::size_t at = 0;
    while (at < header.size()) {
        // Fields are separated by single spaces. A doubled space gives an empty token, which must
        // be skipped before token[0] is read.
        std::size_t end = header.find(' ', at);
        if (end == std::string::npos) end = header.size();
        const std::string_view token(header.data() + at, end - at);
        at = end + 1;
        if (token.empty()) continue;
        const std::string_view value = token.substr(1);
        switch (token[0]) {
            case 'W':
                if (!parseNumber(value, &reader->width_) || reader->width_ <= 0 || reader->width_ > kMaxSide)
                    return refuse("the y4m header's width " + std::string(value) + " is not a picture width");
                haveWidth = true;
                break;
            case 'H':
                if (!parseNumber(value, &reader->height_) || reader->height_ <= 0 || reader->height_ > kMaxSide)
                    return refuse("the y4m header's height " + std::string(value) + " is not a picture height");
                haveHeight = true;
                break;
            case 'F': {
                const auto colon = value.find(':');
                int num = 0, den = 0;
                // Both parts must be plain numbers, so 30000:1001 is kept as an exact ratio, while
                // a zero in either part leaves the default 25:1 in place and keeps the later
                // divisions away from zero.
                if (colon == std::string_view::npos || !parseNumber(value.substr(0, colon), &num) ||
                    !parseNumber(value.substr(colon + 1), &den))
                    return refuse("the y4m header's frame rate " + std::string(value) + " is not N:D");
                // An unknown rate (0:0) is taken as 25 frames a second, as FFmpeg does.
                if (num > 0 && den > 0) reader->rateNum_ = num, reader->rateDen_ = den;
                break;
            }
            case 'I':
                // Only progressive pictures ("?" is unknown, read as progressive).
                if (value != "p" && value != "?") return result;
                break;
            case 'C':
                // Without a C field chroma_ keeps its default, Yuv420.
                if (value == "420jpeg" || value == "420paldv" || value == "420mpeg2" || value == "420")
                    reader->chroma_ = Chroma::Yuv420;
                else if (value == "mono")
                    reader->chroma_ = Chroma::Mono;
                else
                    return result;  // another sampling or sample depth: FFmpeg's
                break;
            case 'X':
                // Other X fields are ignored, and if the range is given more than once the last
                // one counts.
                if (value == "COLORRANGE=FULL") reader->fullRange_ = true;
                if (value == "COLORRANGE=LIMITED") reader->fullRange_ = false;
                break;
            default:  // the pixel aspect (A) and anything newer do not change the pixels
                break;
        }
    }
    if (!haveWidth || !haveHeight) return refuse("the y4m header gives no picture size");
    // libswscale converts 4:2:0 pictures of odd height on another path (interpolated chroma).
    if (reader->chroma_ == Chroma::Yuv420 && reader->height_ % 2) return result;

    const auto w = static_cast<std::size_t>(reader->width_), h = static_cast<std::size_t>(reader->height_);
    // Chroma sides round up: a 5 x 4 picture has planes of 3 x 2, so a 4:2:0 frame takes 20 + 2 *
    // 6 = 32 bytes and a mono one 20.
    const std::size_t chroma = ((w + 1) / 2) * ((h + 1) / 2);
    reader->frameBytes_ = reader->chroma_ == Chroma::Mono ? w * h : w * h + 2 * chroma;
    reader->fps_ = static_cast<double>(reader->rateNum_) / reader->rateDen_;

    // The position just after the header line is where frame 0 begins. It is restored after
    // measuring the file, because readFrame() reads from the current position.
    const long dataStart = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    reader->fileSize_ = std::ftell(file);
    std::fseek(file, dataStart, SEEK_SET);
    reader->frameStarts_.push_back(dataStart);
    // As FFmpeg counts it: frames with a bare "FRAME\n" header in the rest of the file.
    const auto frames = (reader->fileSize_ - dataStart) / static_cast<std::int64_t>(reader->frameBytes_ + 6);
    // A 640 x 360 frame in 4:2:0 takes 345600 + 6 bytes, so 86,401,500 bytes of data count as 250
    // frames, or 10 seconds at 25:1. Frame headers with parameters make this an estimate.
    reader->duration_ = static_cast<double>(frames) * reader->rateDen_ / reader->rateNum_;

    // Opening decodes the first frame, so a file that cannot give one is refused here.
    switch (reader->readFrame(reader->pending_)) {
        case Read::Frame: break;
        case Read::End: return refuse("the y4m file holds no frame");
        case Read::Failed: return refuse("the first frame does not decode (" + reader->why_ + ")");
    }
    // The first next() hands this frame over without reading the file again.
    reader->hasPending_ = true;
    result.reader = std::move(reader);
    return result;
}

Y4mReader::~Y4mReader() {
    if (file_) std::fclose(file_);
}

// Builds the message for failures after opening; open() puts why_ into its own message instead.
// Callers pass why_ itself, and assigning a string to itself leaves it unchanged.
void Y4mReader::fail(const std::string& why) {
    why_ = why;
    error_ = "cannot decode " + source_ + ": " + why;
}

// Reads the FRAME line, checks that the whole picture is there, then loads it into planes_.
// nextIndex_ moves on only after success, and on failure error_ is left to the caller.
Y4mReader::Read Y4mReader::readFrame(VideoFrame& out, bool convertIt) {
    const std::int64_t index = nextIndex_;
    std::string header;
    bool sawAny = false;
    const bool complete = readLine(file_, kMaxFrameHeaderBytes, &header, &sawAny);
    // No byte at all before the end of the file is the regular end; anything partial is a failure.
    if (!complete && !sawAny && std::feof(file_)) return Read::End;
    const std::string_view magic = "FRAME";
    // Compares only as many bytes as were read, so a file cut after "FRA" is reported as
    // truncated. "FRAME" may be followed by a space and parameters, but "FRAMES" is rejected.
    const bool framed = header.substr(0, magic.size()) == magic.substr(0, std::min(header.size(), magic.size())) &&
                        (header.size() <= magic.size() || header[magic.size()] == ' ');
    if (!complete && framed && std::feof(file_)) {
        why_ = "frame " + std::to_string(index) + " is truncated (its FRAME line is cut short)";
        return Read::Failed;
    }
    // The size check catches a complete but short line such as "FRA", which passes the prefix
    // comparison above.
    if (!complete || !framed || header.size() < magic.size()) {
        why_ = "frame " + std::to_string(index) + " does not begin with FRAME";
        return Read::Failed;
    }
    // The header's size bounds what a frame may need, so a lying header allocates nothing large.
    const std::int64_t at = std::ftell(file_);
    if (at < 0 || fileSize_ - at < static_cast<std::int64_t>(frameBytes_)) {
        why_ = "frame " + std::to_string(index) + " is truncated (" + std::to_string(std::max<std::int64_t>(0, fileSize_ - at)) +
               " of " + std::to_string(frameBytes_) + " bytes)";
        return Read::Failed;
    }
    planes_.resize(frameBytes_);
    const std::size_t got = std::fread(planes_.data(), 1, frameBytes_, file_);
    // The size was measured when the file was opened, so a file that has shrunk since then is
    // caught here.
    if (got != frameBytes_) {
        why_ = "frame " + std::to_string(index) + " is truncated (" + std::to_string(got) + " of " +
               std::to_string(frameBytes_) + " bytes)";
        return Read::Failed;
    }
    // Keeps frameStarts_ one entry ahead: after frame 0 is first read it gains the start of frame
    // 1. Reading a known frame again after a seek adds nothing.
    if (static_cast<std::size_t>(index + 1) >= frameStarts_.size()) frameStarts_.push_back(std::ftell(file_));
    // Computed from the index rather than summed up, so rounding does not build up: frame 30 at
    // 30000:1001 is at 1.001 seconds.
    out.time = static_cast<double>(index) * rateDen_ / rateNum_;
    out.index = index;
    nextIndex_ = index + 1;
    if (convertIt) convert(out);
    return Read::Frame;
}

// Expects planes_ to hold one full frame, with the Y plane first, then U, then V.
void Y4mReader::convert(VideoFrame& out) const {
    const int w = width_, h = height_;
    const int bpp = bytesPerPixel(format_);
    out.width = w;
    out.height = h;
    out.format = format_;
    out.pixels.resize(static_cast<std::size_t>(w) * h * bpp);
    const std::uint8_t* luma = planes_.data();
    std::uint8_t* dst = out.pixels.data();

    // Grey output and mono input need only the luma plane; for mono there are no chroma planes to
    // read.
    if (chroma_ == Chroma::Mono || format_ == PixelFormat::GRAY8) {
        // Grey pictures are full range, as libswscale takes them: a limited-range luma is stretched.
        const bool stretch = chroma_ == Chroma::Yuv420 && !fullRange_;
        // When stretching, 16 maps to 0, 126 to 128 and 235 to 255, and values outside 16..235 are
        // clamped. Otherwise the table maps each level to itself.
        std::array<std::uint8_t, 256> level{};
        for (int i = 0; i < 256; ++i)
            level[i] = stretch ? static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround((i - 16) * 255.0 / 219.0)), 0, 255))
                               : static_cast<std::uint8_t>(i);
        const std::size_t n = static_cast<std::size_t>(w) * h;
        for (std::size_t i = 0; i < n; ++i, dst += bpp) {
            const std::uint8_t v = level[luma[i]];
            dst[0] = v;
            if (bpp >= 3) dst[1] = dst[2] = v;
            if (bpp == 4) dst[3] = 255;
        }
        return;
    }

    // Built on the first call and only read afterwards, so readers on different threads can share
    // them.
    static const Coefficients limited = coefficientsFor(false), full = coefficientsFor(true);
    static const Terms limitedTerms = termsFor(false), fullTerms = termsFor(true);
    const Coefficients& k = fullRange_ ? full : limited;
    const Terms& t = fullRange_ ? fullTerms : limitedTerms;
    const int cw = (w + 1) / 2;
    const std::uint8_t* uPlane = luma + static_cast<std::size_t>(w) * h;
    // The U plane has (h + 1) / 2 rows of cw samples, and V follows it directly.
    const std::uint8_t* vPlane = uPlane + static_cast<std::size_t>(cw) * ((h + 1) / 2);
    const std::size_t stride = static_cast<std::size_t>(w) * bpp;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* yRow = luma + static_cast<std::size_t>(y) * w;
        // y / 2 gives two picture rows the same chroma row: rows 0 and 1 use chroma row 0, rows 2
        // and 3 use row 1.
        const std::uint8_t* uRow = uPlane + static_cast<std::size_t>(y / 2) * cw;
        const std::uint8_t* vRow = vPlane + static_cast<std::size_t>(y / 2) * cw;
        std::uint8_t* row = dst + y * stride;
        switch (format_) {
            case PixelFormat::RGBA8: convertRow<4, 0, 2>(yRow, uRow, vRow, w, k, t, row); break;
            case PixelFormat::RGB8: convertRow<3, 0, 2>(yRow, uRow, vRow, w, k, t, row); break;
            case PixelFormat::BGR8: convertRow<3, 2, 0>(yRow, uRow, vRow, w, k, t, row); break;
            case PixelFormat::GRAY8: break;  // converted above
        }
    }
}

// False means either the end or a failure, and error() is empty only for the end. After either,
// ended_ keeps further calls from reading until seek() clears it, and the message stays in place.
bool Y4mReader::next(VideoFrame& frame) {
    if (hasPending_) {
        hasPending_ = false;
        handOver(pending_, frame);
        return true;
    }
    if (ended_) return false;
    error_.clear();
    switch (readFrame(frame)) {
        case Read::Frame: return true;
        case Read::End: ended_ = true; return false;
        case Read::Failed:
            fail(why_);
            ended_ = true;
            return false;
    }
    return false;
}

// Goes straight to a frame whose start is known; otherwise it starts at the furthest known one and
// reads forward. The target frame is decoded at once, so damage there is reported by the seek
// itself. A time past the end succeeds, and next() then returns false.
bool Y4mReader::seek(double seconds) {
    error_.clear();
    hasPending_ = false;
    ended_ = false;
    // The first frame at or after `seconds`, allowing for the rounding of frame times.
    seconds = std::max(0.0, seconds);
    const double exact = seconds * rateNum_ / rateDen_;
    // At 25 frames a second the tolerance is 0.025 frames: 0.05 seconds gives 1.25 - 0.025,
    // rounded up to frame 2 at 0.08. The cap of a quarter frame applies from 250 frames a second
    // on.
    const double tolerance = std::min(0.001 * fps_, 0.25);
    // Capping at 1e15 keeps the conversion to a 64-bit integer in range for huge times.
    const auto target = static_cast<std::int64_t>(std::ceil(std::min(exact - tolerance, 1e15)));
    const std::int64_t known = static_cast<std::int64_t>(frameStarts_.size()) - 1;
    // The last entry of frameStarts_ is the place after the furthest frame read, so nextIndex_ may
    // point there but not beyond.
    nextIndex_ = std::clamp<std::int64_t>(target, 0, known);
    // This also clears the stream's end-of-file flag, which readFrame() tests.
    std::fseek(file_, frameStarts_[nextIndex_], SEEK_SET);
    // Frames not read yet are skipped over to the target.
    while (nextIndex_ < target) {
        // Skipped frames are not converted, but their starts are recorded, so a later seek to them
        // is direct.
        switch (readFrame(pending_, false)) {
            case Read::Frame: break;
            case Read::End: ended_ = true; return true;  // past the end: nothing to return
            case Read::Failed:
                fail(why_);
                ended_ = true;
                return false;
        }
    }
    // On success the frame waits in pending_ with hasPending_ set, just as after open().
    switch (readFrame(pending_)) {
        case Read::Frame: hasPending_ = true; return true;
        case Read::End: ended_ = true; return true;
        case Read::Failed:
            fail(why_);
            ended_ = true;
            return false;
    }
    return false;
}

}  // namespace zk::media
