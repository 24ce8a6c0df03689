// Writing a 30-second message against a bare single write of the same bytes,
// and trimming the silence off a 30-second microphone clip.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/audio.h"
#include "voice/wav_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr std::size_t kFrames = 30 * kRate;

// Files go to ZARVIK_BENCH_DIR, else to /dev/shm: in memory, the comparison
// measures what the writer adds to the write itself instead of the disk's
// writeback, which on a shared machine varies by more than the target allows.
fs::path benchDir() {
    static const fs::path dir = [] {
        fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        if (const char* env = std::getenv("ZARVIK_BENCH_DIR")) base = env;
        auto d = base / ("zarvik-bench-voice-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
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

void BM_Save30s(benchmark::State& state) {
    auto clip = microphoneClip();
    const std::string path = (benchDir() / "msg_1.wav").string();
    for (auto _ : state) {
        zk::SaveWavAudio::Save(path, *clip);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (44 + 2 * kFrames));
}
BENCHMARK(BM_Save30s)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

void BM_SingleWriteSameBytes(benchmark::State& state) {
    const std::vector<unsigned char> bytes(44 + 2 * kFrames, 0x5a);
    const std::string path = (benchDir() / "plain.wav").string();
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("write failed");
            break;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_SingleWriteSameBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

void BM_TrimSilence30s(benchmark::State& state) {
    auto clip = microphoneClip();
    for (auto _ : state) {
        auto trimmed = zk::SaveWavAudio::TrimSilence(*clip, 0.0f);
        benchmark::DoNotOptimize(trimmed);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrames));
}
BENCHMARK(BM_TrimSilence30s)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Prints the usual table, then the two figures the targets are stated in.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime() * 1e-3;  // ms -> s
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (seconds_.count("BM_Save30s") && seconds_.count("BM_SingleWriteSameBytes")) {
            std::printf("Save / single write of the same bytes: %.2fx (target: at most 1.5x)\n",
                        seconds_["BM_Save30s"] / seconds_["BM_SingleWriteSameBytes"]);
        }
        if (seconds_.count("BM_TrimSilence30s"))
            std::printf("TrimSilence over 30 s at 44.1 kHz: %.2f ns per sample\n",
                        seconds_["BM_TrimSilence30s"] * 1e9 / static_cast<double>(kFrames));
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    std::printf("Files in %s\n", benchDir().c_str());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    return 0;
}
