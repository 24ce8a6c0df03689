// One 256 MiB file over loopback from ContentServer: LargeFileDownload, while
// this thread runs a simulated frame loop, against the curl command-line tool
// fetching the same file from the same server in the same run.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "platform/download.h"
#include "platform/main_thread.h"
#include "server/content_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kFileSize = 256LL * 1024 * 1024;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Fixture {
    fs::path folder;
    fs::path served;
    fs::path received;
    std::unique_ptr<zk::ContentServer> server;

    Fixture() {
        folder = fs::temp_directory_path() / ("zarvik-bench-download-" + std::to_string(::getpid()));
        served = folder / "served";
        received = folder / "received";
        fs::create_directories(served);
        fs::create_directories(received);
        std::ofstream out(served / "big.bin", std::ios::binary);
        std::mt19937_64 random(42);
        std::vector<uint64_t> block(1 << 17);  // 1 MiB
        for (int64_t written = 0; written < kFileSize; written += 1 << 20) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
        }
        out.close();
        server = std::make_unique<zk::ContentServer>(served);
        if (!server->start()) throw std::runtime_error("content server did not start");
    }
    ~Fixture() {
        server.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string url() const { return server->baseUrl() + "/big.bin"; }
};

struct Run {
    double seconds = 0;
    double longestFrameMs = 0;
    int progressEvents = 0;
    bool ok = false;
};

// The frame loop: drain the posted events, then sleep out the rest of a 16 ms frame.
Run downloadWithFrameLoop(const Fixture& f, zk::LargeFileDownload& download) {
    Run run;
    const std::string target = (f.received / "lfd.bin").string();
    bool done = false;
    const auto progressId = zk::LargeFileDownload::subscribeProgress([&](const zk::TransferEvent&) { ++run.progressEvents; });
    const auto completionId = zk::LargeFileDownload::subscribeCompletion([&](const zk::TransferEvent& e) {
        done = true;
        run.ok = e.status == zk::TransferStatus::COMPLETED && e.bytesReceived == kFileSize;
    });
    const auto start = Clock::now();
    download.queue(f.url(), target);
    const auto frame = std::chrono::microseconds(16667);
    while (!done && secondsSince(start) < 120) {
        const auto frameStart = Clock::now();
        zk::MainThreadQueue::instance().drain();
        std::this_thread::sleep_until(frameStart + frame);
        run.longestFrameMs = std::max(run.longestFrameMs, secondsSince(frameStart) * 1000);
    }
    run.seconds = secondsSince(start);
    zk::LargeFileDownload::unsubscribe(progressId);
    zk::LargeFileDownload::unsubscribe(completionId);
    run.ok = run.ok && fs::file_size(target) == static_cast<uintmax_t>(kFileSize);
    fs::remove(target);
    return run;
}

Run downloadWithCurlTool(const Fixture& f) {
    Run run;
    const std::string target = (f.received / "curl.bin").string();
    const std::string url = f.url();
    std::vector<char*> argv{const_cast<char*>("curl"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                            const_cast<char*>(target.c_str()), const_cast<char*>(url.c_str()), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.seconds = secondsSince(start);
    std::error_code ec;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::file_size(target, ec) == static_cast<uintmax_t>(kFileSize);
    fs::remove(target, ec);
    return run;
}

void BM_LargeFileDownloadVsCurlTool(benchmark::State& state) {
    Fixture fixture;
    zk::LargeFileDownload download;
    double ours = 0, theirs = 0, longestFrame = 0;
    int progress = 0;
    for (auto _ : state) {
        const Run a = downloadWithFrameLoop(fixture, download);
        const Run b = downloadWithCurlTool(fixture);
        if (!a.ok || !b.ok) {
            state.SkipWithError(!a.ok ? "LargeFileDownload transfer failed" : "curl transfer failed");
            return;
        }
        ours += a.seconds;
        theirs += b.seconds;
        longestFrame = std::max(longestFrame, a.longestFrameMs);
        progress += a.progressEvents;
    }
    const double mib = static_cast<double>(kFileSize) / (1 << 20) * static_cast<double>(state.iterations());
    state.counters["lfd_MiB_per_s"] = mib / ours;
    state.counters["curl_MiB_per_s"] = mib / theirs;
    state.counters["ratio"] = theirs / ours;
    state.counters["longest_frame_ms"] = longestFrame;
    state.counters["progress_events"] = static_cast<double>(progress) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LargeFileDownloadVsCurlTool)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
