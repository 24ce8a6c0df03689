// `zarvik demo`: the road of one product from a fresh install, narrated in the terminal. The
// road itself is the scenario data/demo/demo.json, played through the same driver as every
// other scenario against the embedded content server; this command adds a fresh data folder,
// the camera video in which the tracker finds the heart panel, a progress bar of the download,
// and says where the results are.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include <stdlib.h>

#include "cli/application.h"
#include "cli/commands.h"
#include "platform/files/install_layout.h"
#include "panels/demo_video.h"
#include "platform/download.h"

namespace zk {

namespace {

// One terminal line that redraws itself while a transfer runs.
class TerminalProgress {
public:
    TerminalProgress() {
        progress_ = LargeFileDownload::subscribeProgress([this](const TransferEvent& e) { draw(e); });
        completion_ = LargeFileDownload::subscribeCompletion([this](const TransferEvent& e) { finish(e); });
    }
    ~TerminalProgress() {
        LargeFileDownload::unsubscribe(progress_);
        LargeFileDownload::unsubscribe(completion_);
    }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

private:
    static std::string megabytes(int64_t bytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
        return text;
    }
    void draw(const TransferEvent& e) {
        constexpr int width = 30;
        const int filled = e.totalBytes > 0 ? static_cast<int>(width * e.bytesReceived / e.totalBytes) : 0;
        std::string bar(static_cast<std::size_t>(std::clamp(filled, 0, width)), '#');
        bar.resize(width, '.');
        const std::string name = std::filesystem::path(e.savePath).filename().string();
        std::cout << "\r  downloading " << (name.empty() ? "" : name + " ") << "[" << bar << "] " << megabytes(e.bytesReceived);
        if (e.totalBytes > 0) std::cout << " of " << megabytes(e.totalBytes) << " (" << e.percent << "%)";
        std::cout << "   " << std::flush;
        drawn_ = true;
    }
    void finish(const TransferEvent& e) {
        if (e.status == TransferStatus::COMPLETED) draw(e);
        if (drawn_) std::cout << "\n";
        std::cout << (e.status == TransferStatus::COMPLETED ? "  download complete" : "  download failed: " + e.error.value_or("unknown error")) << std::endl;
        drawn_ = false;
    }

    SubscriptionId progress_;
    SubscriptionId completion_;
    bool drawn_ = false;
};

// The newest file of a folder (by name, which carries the picture's number), or empty.
std::filesystem::path newestIn(const std::filesystem::path& folder) {
    std::filesystem::path best;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && (best.empty() || it->path().filename() > best.filename())) best = it->path();
    return best;
}

}  // namespace

int runDemoCommand(const DemoOptions& options) {
    PlayOptions play;
    play.scenarioFile = defaultDataDir() / "demo" / "demo.json";
    play.dataDir = options.dataDir;
    play.quiet = options.quiet;
    play.prepareScreen = true;  // the road ends with a photo
    play.camera = options.camera;
    play.intrinsics = options.intrinsics;
    if (play.dataDir.empty()) {
        char templ[] = "/tmp/zarvik-demo-XXXXXX";
        char* made = ::mkdtemp(templ);
        if (!made) {
            std::cerr << "demo: cannot create a data folder" << std::endl;
            return 1;
        }
        play.dataDir = made;
    } else if (std::filesystem::exists(play.dataDir) && !std::filesystem::is_directory(play.dataDir)) {
        std::cerr << "demo: " << play.dataDir.string() << " is not a folder; name a new or empty folder for the data" << std::endl;
        return 2;
    } else if (std::filesystem::exists(play.dataDir) && !std::filesystem::is_empty(play.dataDir)) {
        // The road starts from a fresh install; an earlier run's files would change it.
        std::cerr << "demo: the data folder " << play.dataDir.string() << " is not empty; name a new or empty one" << std::endl;
        return 2;
    }
    std::filesystem::create_directories(play.dataDir);
    play.logFile = play.dataDir / "zarvik-log.jsonl";
    if (play.camera.empty()) {
        // The camera sees the heart panel on the table while it approaches; the tracker finds it.
        // The build draws it (and an install ships it); without it, it is drawn now.
        const auto demoFolder = findInstalledFolder("demo");
        std::filesystem::path video = demoFolder ? *demoFolder / "camera.y4m" : std::filesystem::path();
        if (video.empty() || !std::filesystem::exists(video)) {
            video = play.dataDir / "demo-camera.y4m";
            std::string error;
            if (!panels::writeDemoCameraVideo(video, defaultDataDir() / "datasets", &error)) {
                std::cerr << "demo: the camera video cannot be drawn: " << error << std::endl;
                return 1;
            }
        }
        play.camera = video.string();
        if (play.intrinsics.empty()) play.intrinsics = panels::DemoVideo::intrinsics();
    }

    int code;
    {
        TerminalProgress progress;
        code = runPlayCommand(play);
    }
    const auto recording = play.dataDir / "persistent" / "Recordings" / "msg_1.wav";
    const auto screenshot = newestIn(play.dataDir / "gallery" / "3DAR Zarvik");
    std::cout << "\n";
    std::cout << "log:        " << play.logFile.string() << "\n";
    std::cout << "recording:  " << (std::filesystem::exists(recording) ? recording.string() : "(none)") << "\n";
    std::cout << "screenshot: " << (screenshot.empty() ? "(none)" : screenshot.string()) << "\n";
    std::cout << (code == 0 ? "demo finished" : "demo failed") << std::endl;
    return code;
}

}  // namespace zk
