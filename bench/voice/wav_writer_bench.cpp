// Writing a 30-second message against one bare write of the same number of bytes, on tmpfs
// and on a disk, interleaved in one run:
//   wav_save_tmpfs   /dev/shm (ZARVIK_BENCH_DIR overrides): target <= 1.2x
//   wav_save_disk    /var/tmp (ZARVIK_BENCH_DISK_DIR overrides): target <= 1.2x
// and trimming the silence off a 30-second microphone clip against a plain backwards scan
// for the last sample above the threshold:
//   wav_trim_silence   no target: shown for the reader
// Run: bench_voice [--rounds N]; on two cores: taskset -c 0,1 bench_voice

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/audio.h"
#include "voice/wav_writer.h"
#include "paired.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr std::size_t kFrames = 30 * kRate;

// A fresh folder for this run under `base` (the environment variable overrides it).
fs::path benchDir(const char* variable, const fs::path& fallback) {
    fs::path base = fallback;
    if (const char* env = std::getenv(variable)) base = env;
    if (!fs::exists(base)) base = fs::temp_directory_path();
    auto d = base / ("zarvik-bench-voice-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

// 20 seconds of a tone with a slow envelope, then silence up to 30 seconds,
// as the microphone leaves a message that was stopped early.
std::shared_ptr<zk::AudioClip> microphoneClip() {
    static const auto clip = [] {
        auto c = zk::AudioClip::create("Microphone", kFrames, 1, kRate);
        std::vector<float> values(kFrames, 0.0f);
        for (std::size_t i = 0; i < 20 * kRate; ++i)
            values[i] = 0.6f * std::sin(static_cast<float>(i) * 0.0628f) * std::sin(static_cast<float>(i) * 1e-4f);
        c->setData(values.data(), values.size(), 0);
        return c;
    }();
    return clip;
}

double saveOnce(const zk::AudioClip& clip, const fs::path& dir) {
    const std::string path = (dir / "msg_1.wav").string();
    return zk::bench::seconds([&] { zk::SaveWavAudio::Save(path, clip); });
}

double writeOnce(const std::vector<unsigned char>& bytes, const fs::path& dir) {
    const std::string path = (dir / "plain.wav").string();
    return zk::bench::seconds([&] {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            std::fprintf(stderr, "write failed in %s\n", dir.c_str());
            std::exit(1);
        }
        ::close(fd);
    });
}

// The least a trim must do: find the last sample louder than the threshold.
std::size_t lastLoudSample(const std::vector<float>& samples, float threshold) {
    for (std::size_t i = samples.size(); i > 0; --i)
        if (std::fabs(samples[i - 1]) > threshold) return i;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    zk::bench::Report report(argc, argv, 21);
    auto clip = microphoneClip();
    const std::vector<unsigned char> bytes(44 + 2 * kFrames, 0x5a);
    const fs::path tmpfs = benchDir("ZARVIK_BENCH_DIR", "/dev/shm");
    const fs::path disk = benchDir("ZARVIK_BENCH_DISK_DIR", "/var/tmp");
    report.note("Files in " + tmpfs.string() + " and " + disk.string() + "\n");
    report.compare("wav_save_tmpfs", "SaveWavAudio::Save, 30 s", [&] { return saveOnce(*clip, tmpfs); }, "one write of as many bytes",
                   [&] { return writeOnce(bytes, tmpfs); }, 1.2);
    report.compare("wav_save_disk", "SaveWavAudio::Save, 30 s", [&] { return saveOnce(*clip, disk); }, "one write of as many bytes",
                   [&] { return writeOnce(bytes, disk); }, 1.2);
    std::vector<float> samples(kFrames);
    clip->getData(samples.data(), samples.size(), 0);
    std::size_t kept = 0;
    report.compare(
        "wav_trim_silence", "SaveWavAudio::TrimSilence, 30 s",
        [&] {
            return zk::bench::seconds([&] {
                auto trimmed = zk::SaveWavAudio::TrimSilence(*clip, 0.0f);
                kept += trimmed ? 1 : 0;
            });
        },
        "backwards scan for the last loud sample", [&] { return zk::bench::seconds([&] { kept += lastLoudSample(samples, 0.0f) > 0; }); },
        0.0);
    if (kept == 0) return 1;
    std::error_code ec;
    fs::remove_all(tmpfs, ec);
    fs::remove_all(disk, ec);
    return report.finish();
}
