#include "voice/wav_writer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/log.h"

namespace zk {

namespace fs = std::filesystem;

// ---- WavFileStream ----

WavFileStream::WavFileStream(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) fail("cannot create");
}

WavFileStream::~WavFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

WavFileStream::WavFileStream(WavFileStream&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.fd_ = -1;
}

void WavFileStream::fail(const std::string& what) const {
    throw std::system_error(errno, std::generic_category(), what + " " + path_);
}

void WavFileStream::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write");
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void WavFileStream::seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail("cannot seek in");
}

std::uint64_t WavFileStream::position() const {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) fail("cannot tell the position in");
    return static_cast<std::uint64_t>(at);
}

std::uint64_t WavFileStream::length() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("cannot stat");
    return static_cast<std::uint64_t>(st.st_size);
}

void WavFileStream::close() {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) fail("cannot close");
}

// ---- SaveWavAudio ----

namespace {

std::string& persistentPathStorage() {
    static std::string path;
    return path;
}

bool endsWithWav(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".wav";
}

void put16(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v & 0xff);
    at[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

// Values the writer stores: every value of the clip (for the single-channel
// clips of voice messages, one per frame), so the data size in the header
// always matches the data written.
std::size_t valueCount(const AudioClip& clip) { return clip.samples() * static_cast<std::size_t>(clip.channels()); }

// A name beside the target that no other save uses at the same time; the
// leading dot keeps a file left behind by a crash out of the way of listings.
fs::path temporaryBeside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    return target.parent_path() /
           ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
            ".tmp");
}

// Most of the time a save takes beyond the write itself is spent here, and the compiler does
// not vectorise the clamping loop at the project's optimisation level, so x86-64 gets SSE2
// (always present there) and AVX2 where the processor has it; the results are the same bit
// for bit as toPcm16's.
#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i toPcm16x8(const float* at) {
    __m256 v = _mm256_loadu_ps(at);
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));  // NaN -> 0
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-1.0f)), _mm256_set1_ps(1.0f));
    return _mm256_cvttps_epi32(_mm256_mul_ps(v, _mm256_set1_ps(32767.0f)));
}

// Converts whole blocks of sixteen; returns how many values it converted.
__attribute__((target("avx2"))) std::size_t convertToPcm16Avx2(const float* values, std::size_t count, std::int16_t* out) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // Packing works within each 128-bit half; the permute puts the four quarters in order.
        const __m256i packed = _mm256_packs_epi32(toPcm16x8(values + i), toPcm16x8(values + i + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return i;
}
#endif

void convertToPcm16(const float* values, std::size_t count, std::int16_t* out) {
    std::size_t i = 0;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) i = convertToPcm16Avx2(values, count, out);
#endif
#if defined(__SSE2__)
    const __m128 lo = _mm_set1_ps(-1.0f);
    const __m128 hi = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(32767.0f);
    auto convert4 = [&](const float* at) {
        __m128 v = _mm_loadu_ps(at);
        v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN -> 0
        v = _mm_min_ps(_mm_max_ps(v, lo), hi);
        return _mm_cvttps_epi32(_mm_mul_ps(v, scale));
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i packed = _mm_packs_epi32(convert4(values + i), convert4(values + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < count; ++i) out[i] = SaveWavAudio::toPcm16(values[i]);
}

// Puts the finished file at the target's name. Where a message is already saved there, the
// two names are swapped in one step and the previous message is then removed from the
// temporary name: the target is a whole message at every moment, as with a rename over it,
// but ext4 writes a file renamed over another out to disk at once, which made a save take
// half again as long on a disk, and it does not do so for an exchange. Anything else at the
// target (nothing, a folder, a file system without exchange) gets the plain rename.
void moveIntoPlace(const fs::path& temp, const fs::path& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return;
    }
    fs::rename(temp, target);
}

}  // namespace

void SaveWavAudio::setPersistentDataPath(std::string path) { persistentPathStorage() = std::move(path); }

const std::string& SaveWavAudio::persistentDataPath() { return persistentPathStorage(); }

bool SaveWavAudio::Save(const std::string& filename, const AudioClip& clip) {
    std::string name = filename;
    if (!endsWithWav(name)) name += ".wav";

    fs::path full(name);
    if (!full.is_absolute()) {
        if (persistentDataPath().empty())
            throw std::logic_error("SaveWavAudio: the persistent data folder is not set");
        full = fs::path(persistentDataPath() + "/VoiceMsgs") / full;
    }
    if (full.has_parent_path()) fs::create_directories(full.parent_path());

    const fs::path temp = temporaryBeside(full);
    try {
        WavFileStream stream = CreateEmpty(temp.string());
        ConvertAndWrite(stream, clip);
        WriteHeader(stream, clip);
        stream.close();
        moveIntoPlace(temp, full);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
    return true;
}

WavFileStream SaveWavAudio::CreateEmpty(const std::string& filepath) {
    WavFileStream stream(filepath);
    const unsigned char zeros[HEADER_SIZE] = {};
    stream.write(zeros, sizeof zeros);
    return stream;
}

void SaveWavAudio::ConvertAndWrite(WavFileStream& fileStream, const AudioClip& clip) {
    const std::size_t count = valueCount(clip);
    if (count * 2 > 0xFFFFFFFFull - HEADER_SIZE)
        throw std::length_error("SaveWavAudio: clip \"" + clip.name() + "\" is too long for a WAV file");
    // Converted and written a slice at a time: a slice stays in the core's cache between
    // the conversion and the copy into the file, where a whole message would not.
    constexpr std::size_t kSlice = 64 * 1024;
    // Left uninitialised: every value written is converted first.
    std::unique_ptr<std::int16_t[]> pcm(new std::int16_t[std::min(count, kSlice)]);
    clip.read([&](const float* values, std::size_t) {
        for (std::size_t at = 0; at < count; at += kSlice) {
            const std::size_t n = std::min(kSlice, count - at);
            convertToPcm16(values + at, n, pcm.get());
            if constexpr (std::endian::native == std::endian::big) {
                for (std::size_t i = 0; i < n; ++i) {
                    const auto v = static_cast<std::uint16_t>(pcm[i]);
                    pcm[i] = static_cast<std::int16_t>((v >> 8) | (v << 8));
                }
            }
            fileStream.write(pcm.get(), n * 2);
        }
    });
}

void SaveWavAudio::WriteHeader(WavFileStream& fileStream, const AudioClip& clip) {
    const auto channels = static_cast<std::uint16_t>(clip.channels());
    const auto frequency = static_cast<std::uint32_t>(clip.frequency());
    unsigned char header[HEADER_SIZE];
    std::copy_n("RIFF", 4, header + 0);
    put32(header + 4, static_cast<std::uint32_t>(fileStream.length() - 8));
    std::copy_n("WAVE", 4, header + 8);
    std::copy_n("fmt ", 4, header + 12);
    put32(header + 16, 16);
    put16(header + 20, 1);
    put16(header + 22, channels);
    put32(header + 24, frequency);
    put32(header + 28, frequency * channels * 2);
    put16(header + 32, static_cast<std::uint16_t>(channels * 2));
    put16(header + 34, 16);
    std::copy_n("data", 4, header + 36);
    put32(header + 40, static_cast<std::uint32_t>(valueCount(clip) * 2));
    fileStream.seek(0);
    fileStream.write(header, sizeof header);
}

std::shared_ptr<AudioClip> SaveWavAudio::TrimSilence(const AudioClip& clip, float min) {
    std::vector<float> samples = clip.data();
    return TrimSilence(samples, min, clip.channels(), clip.frequency(), false, false);
}

std::shared_ptr<AudioClip> SaveWavAudio::TrimSilence(std::vector<float>& samples, float min, int channels, int hz) {
    return TrimSilence(samples, min, channels, hz, false, false);
}

std::shared_ptr<AudioClip> SaveWavAudio::TrimSilence(std::vector<float>& samples, float min, int channels, int hz,
                                                     [[maybe_unused]] bool _3D, bool stream) {
    // A bad channel count is refused by the clip below; cut value by value meanwhile.
    const std::size_t width = channels > 0 ? static_cast<std::size_t>(channels) : 1;
    samples.resize(samples.size() / width * width);  // an incomplete last frame is not audio
    auto loud = [&](std::size_t frame) {
        for (std::size_t c = 0; c < width; ++c)
            if (std::fabs(samples[frame * width + c]) > min) return true;
        return false;
    };

    std::size_t frames = samples.size() / width;
    std::size_t first = 0;
    while (first < frames && !loud(first)) ++first;
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(first * width));
    frames -= first;
    if (frames == 0) {
        log("Error: no value is louder than the threshold");
        return nullptr;
    }

    // The cut starts at the last loud frame, which goes too; frame 0 is loud
    // after the leading cut, so the search stops above it.
    std::size_t last = 0;
    for (std::size_t j = frames - 1; j >= 1; --j) {
        if (loud(j)) {
            last = j;
            break;
        }
    }
    samples.resize(last * width);
    if (last == 0) {
        log("Error: nothing is left between the first and the last loud value");
        return nullptr;
    }

    auto clip = AudioClip::create("TempClip", last, channels, hz, stream);
    if (clip) clip->setData(samples.data(), samples.size(), 0);
    return clip;
}

}  // namespace zk
