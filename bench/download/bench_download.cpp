// One 256 MiB file over loopback from ContentServer: LargeFileDownload, while this thread
// runs a frame loop at 60 Hz, against the curl command-line tool fetching the same file from
// the same server, interleaved in one run:
//   download_256MiB   ours / curl in seconds (no target: shown for the reader)
// and what the download costs the frame loop: each frame's work (handling the posted
// events) and its lateness (how long after its due time it began), min / median / max,
// printed beside the same loop with no download running. A frame's length including its
// sleep says nothing about either, so it is not reported.
// Run: bench_download [--rounds N]; on two cores: taskset -c 0,1 bench_download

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
#include "paired.h"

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
    std::vector<double> workMs;      // per frame: the time spent handling the posted events
    std::vector<double> latenessMs;  // per frame: how long after its due time it began
    int progressEvents = 0;
    bool ok = false;
};

constexpr auto kFrame = std::chrono::microseconds(16667);

// The frame loop: frames are due every 16.7 ms from the start; each drains the posted events
// and then sleeps until the next one is due. Runs until `done` or `frames` frames.
template <class Done>
void frameLoop(Run& run, Done done, int frames) {
    const auto start = Clock::now();
    for (int n = 0; !done() && (frames < 0 || n < frames) && secondsSince(start) < 120; ++n) {
        const auto due = start + n * kFrame;
        const auto begin = Clock::now();
        run.latenessMs.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(begin - due).count()));
        zk::MainThreadQueue::instance().drain();
        run.workMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        std::this_thread::sleep_until(start + (n + 1) * kFrame);
    }
}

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
    frameLoop(run, [&] { return done; }, -1);
    run.seconds = secondsSince(start);
    zk::LargeFileDownload::unsubscribe(progressId);
    zk::LargeFileDownload::unsubscribe(completionId);
    std::error_code ec;
    run.ok = run.ok && fs::file_size(target, ec) == static_cast<uintmax_t>(kFileSize);
    fs::remove(target, ec);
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

std::string spreadLine(const char* label, const std::vector<double>& v) {
    const auto s = zk::bench::spreadOf(v);
    char text[160];
    std::snprintf(text, sizeof text, "  %-34s min %8.3f  median %8.3f  max %8.3f ms (%zu frames)", label, s.min, s.median, s.max, v.size());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    zk::bench::Report report(argc, argv, 3);
    Fixture fixture;
    zk::LargeFileDownload download;
    Run all, idle;
    auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    };
    report.compare(
        "download_256MiB", "LargeFileDownload beside a 60 Hz frame loop",
        [&] {
            Run r = downloadWithFrameLoop(fixture, download);
            if (!r.ok) fail("the LargeFileDownload transfer failed");
            all.workMs.insert(all.workMs.end(), r.workMs.begin(), r.workMs.end());
            all.latenessMs.insert(all.latenessMs.end(), r.latenessMs.begin(), r.latenessMs.end());
            all.progressEvents += r.progressEvents;
            return r.seconds;
        },
        "curl tool", [&] {
            Run r = downloadWithCurlTool(fixture);
            if (!r.ok) fail("the curl transfer failed");
            // The same loop with nothing to do, for its work and lateness.
            frameLoop(idle, [] { return false; }, 60);
            return r.seconds;
        },
        0.0, 1.0, "s");
    report.note("The frame loop while downloading, against the same loop idle:");
    report.note(spreadLine("work, downloading", all.workMs));
    report.note(spreadLine("work, idle", idle.workMs));
    report.note(spreadLine("lateness, downloading", all.latenessMs));
    report.note(spreadLine("lateness, idle", idle.latenessMs));
    report.note("  progress events per transfer: " + std::to_string(all.progressEvents / (report.rounds() + 1)) + "\n");
    return report.finish();
}
