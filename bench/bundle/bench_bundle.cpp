// Opening a 100 MiB bundle and reading its root template, against reading the same file
// with a plain read loop, interleaved in one run:
//   bundle_open        a bundle verified before (its record holds): target <= 1.2x
//   bundle_first_open  the full check of a bundle not yet verified (every byte hashed),
//                      no target: shown for the reader; the target is about later opens.
// and the same bundle downloaded over loopback from ContentServer, checked while it arrives:
//   bundle_open_after_download  the first open after the download: target <= 1.2x a read
//   bundle_download_checked     the download with the check against the curl tool fetching
//                               the same file: no target, shown for the reader
// Run: bench_bundle [--rounds N]; on two cores: taskset -c 11,12 bench_bundle

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "content/pack/packer.h"
#include "platform/bundle.h"
#include "platform/bundle/arrival_check.h"
#include "platform/bundle/verified_record.h"
#include "platform/download.h"
#include "platform/main_thread.h"
#include "server/content_server.h"
#include "paired.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBigAsset = 99u << 20;

struct Fixture {
    fs::path root;
    fs::path bundle;
    std::string key = "zv_bench";

    Fixture() {
        root = fs::temp_directory_path() / ("zarvik-bench-bundle-" + std::to_string(::getpid()));
        fs::path product = root / "products" / key;
        auto write = [](const fs::path& p, const std::string& text) {
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << text;
        };
        write(product / "product.json", R"({"name": "zv_bench", "version": "1"})");
        std::string objects;
        for (int i = 0; i < 200; ++i)
            objects += (i ? "," : "") + std::string(R"({"name": "part)") + std::to_string(i) + R"(", "position": [1, 2, 3]})";
        write(product / "objects" / "zv_bench.json", R"({"object": {"name": "zv_bench", "children": [)" + objects + "]}}");
        write(product / "scenes" / "main.json", R"({"name": "main", "objects": []})");
        for (int i = 0; i < 20; ++i) write(product / "assets" / "data" / ("table" + std::to_string(i) + ".json"), objects);
        // Incompressible bytes, stored as-is (a .png name), like textures and meshes.
        std::string big(kBigAsset, '\0');
        std::mt19937_64 rng(42);
        for (std::size_t i = 0; i + 8 <= big.size(); i += 8) {
            uint64_t v = rng();
            std::memcpy(&big[i], &v, 8);
        }
        write(product / "assets" / "textures" / "atlas.png", big);
        auto result = zk::pack::packProduct(product, root / "out");
        if (!result.ok) {
            std::fprintf(stderr, "packing failed: %s\n", result.error.c_str());
            std::exit(1);
        }
        bundle = result.bundlePath;
        // A bundle that arrived a while ago, as a downloaded one is when it is opened again.
        fs::last_write_time(bundle, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The whole file into memory with plain reads of 1 MiB.
double sequentialRead(const fs::path& path, std::vector<char>& buffer) {
    return zk::bench::seconds([&] {
        int fd = ::open(path.c_str(), O_RDONLY);
        std::size_t total = 0;
        for (;;) {
            ssize_t n = ::read(fd, buffer.data() + total, std::min<std::size_t>(1 << 20, buffer.size() - total));
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (total != buffer.size()) std::exit(1);
    });
}

double openAndReadRoot(const fs::path& path, const std::string& key) {
    return zk::bench::seconds([&] {
        auto bundle = zk::ContentBundle::openSync(path);
        if (!bundle) {
            std::fprintf(stderr, "the bundle did not open\n");
            std::exit(1);
        }
        auto root = bundle->readEntry(*bundle->templatePath(key));
        if (!root || root->empty()) std::exit(1);
    });
}

// Downloads the bundle to `target` with LargeFileDownload, checked while it arrives (or
// not); the seconds from queueing to the completion event.
double download(zk::LargeFileDownload& transfer, const std::string& url, const fs::path& target, bool check) {
    std::error_code ec;
    fs::remove(target, ec);
    zk::bundle::dropVerifiedRecord(target);
    bool done = false, ok = false;
    const auto id = zk::LargeFileDownload::subscribeCompletion([&](const zk::TransferEvent& e) {
        done = true;
        ok = e.status == zk::TransferStatus::COMPLETED;
    });
    auto observer = check ? std::make_shared<zk::bundle::ArrivalCheck>() : nullptr;
    const double seconds = zk::bench::seconds([&] {
        transfer.queue(url, target.string(), observer);
        while (!done) {
            zk::MainThreadQueue::instance().drain();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    zk::LargeFileDownload::unsubscribe(id);
    if (!ok || (observer && !observer->recorded())) {
        std::fprintf(stderr, "the download failed or was not recorded: %s\n", observer ? observer->whyNot().c_str() : "");
        std::exit(1);
    }
    return seconds;
}

double curlTool(const std::string& url, const fs::path& target) {
    std::vector<char*> argv{const_cast<char*>("curl"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                            const_cast<char*>(target.c_str()), const_cast<char*>(url.c_str()), nullptr};
    int status = 0;
    const double seconds = zk::bench::seconds([&] {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) std::exit(1);
        waitpid(pid, &status, 0);
    });
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
    std::error_code ec;
    fs::remove(target, ec);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    zk::bench::Report report(argc, argv, 15);
    const Fixture& f = fixture();
    std::vector<char> buffer(fs::file_size(f.bundle));
    auto read = [&] { return sequentialRead(f.bundle, buffer); };
    // The first open of the settled file writes its record; later opens find it.
    openAndReadRoot(f.bundle, f.key);
    report.compare("bundle_open", "open (verified before) + read root", [&] { return openAndReadRoot(f.bundle, f.key); }, "sequential read",
                   read, 1.2);
    report.compare("bundle_first_open", "first open (full check) + read root",
                   [&] {
                       zk::bundle::dropVerifiedRecord(f.bundle);
                       return openAndReadRoot(f.bundle, f.key);
                   },
                   "sequential read", read, 0.0);

    zk::ContentServer server(f.bundle.parent_path());
    if (!server.start()) {
        std::fprintf(stderr, "the content server did not start\n");
        return 1;
    }
    const std::string url = server.baseUrl() + "/" + f.bundle.filename().string();
    const fs::path downloads = f.root / "downloads";
    fs::create_directories(downloads);
    const fs::path downloaded = downloads / f.bundle.filename();
    zk::LargeFileDownload transfer;
    report.compare("bundle_open_after_download", "first open after a download + read root",
                   [&] {
                       download(transfer, url, downloaded, true);
                       return openAndReadRoot(downloaded, f.key);
                   },
                   "sequential read", [&] { return sequentialRead(f.bundle, buffer); }, 1.2);
    report.compare("bundle_download_checked", "LargeFileDownload, checked as it arrives",
                   [&] { return download(transfer, url, downloaded, true); }, "curl tool",
                   [&] { return curlTool(url, downloads / "curl.bin"); }, 0.0);
    return report.finish();
}
