// Opening a 100 MiB bundle (full verification of every entry's size and SHA-256, then
// reading the root template) against reading the same file with a plain read loop.
// Target: the open costs at most 1.5x the plain read. Run: bench_bundle [benchmark flags]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <zip.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>

#include "content/pack/packer.h"
#include "platform/bundle.h"
#include "platform/bundle/sha256.h"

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

void BM_SequentialRead(benchmark::State& state) {
    const auto& path = fixture().bundle;
    std::vector<char> buffer(fs::file_size(path));
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        std::size_t total = 0;
        for (;;) {
            ssize_t n = ::read(fd, buffer.data() + total, std::min<std::size_t>(1 << 20, buffer.size() - total));
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(total));
    }
}

void BM_OpenAndReadRoot(benchmark::State& state) {
    const auto& f = fixture();
    auto size = static_cast<int64_t>(fs::file_size(f.bundle));
    for (auto _ : state) {
        auto bundle = zk::ContentBundle::openSync(f.bundle);
        if (!bundle) {
            state.SkipWithError("bundle did not open");
            return;
        }
        auto root = bundle->readEntry(*bundle->templatePath(f.key));
        benchmark::DoNotOptimize(root->data());
        state.SetBytesProcessed(state.bytes_processed() + size);
    }
}

// The digest the open uses (libsodium), alone over the same number of bytes in memory.
void BM_Sha256Only(benchmark::State& state) {
    std::string data(kBigAsset, 'x');
    for (auto _ : state) {
        zk::bundle::Sha256 sha;
        sha.update(data);
        benchmark::DoNotOptimize(sha.finishHex());
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(data.size()));
    }
}

// Where the time of the open goes: the archive read alone (libzip, with its CRC-32 check)...
void BM_ZipReadOnly(benchmark::State& state) {
    const auto& path = fixture().bundle;
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        int err = 0;
        zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
        zip_file_t* file = zip_fopen(za, "assets/textures/atlas.png", 0);
        int64_t total = 0;
        for (zip_int64_t n; (n = zip_fread(file, buffer.data(), buffer.size())) > 0;) total += n;
        zip_fclose(file);
        zip_discard(za);
        state.SetBytesProcessed(state.bytes_processed() + total);
    }
}

// ...and, for comparison, OpenSSL's SHA-256 (which uses the CPU's SHA instructions) over the same bytes.
void BM_Sha256OpenSsl(benchmark::State& state) {
    std::string data(kBigAsset, 'x');
    unsigned char digest[32];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (std::size_t i = 0; i < data.size(); i += 1 << 20) EVP_DigestUpdate(ctx, data.data() + i, 1 << 20);
        EVP_DigestFinal_ex(ctx, digest, &length);
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(digest);
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(data.size()));
    }
}

BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenAndReadRoot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256Only)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256OpenSsl)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the ratio of the open to the plain read once both have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto read = times_.find("BM_SequentialRead/real_time");
        auto open = times_.find("BM_OpenAndReadRoot/real_time");
        if (read != times_.end() && open != times_.end())
            std::printf("open+verify+read root / sequential read = %.2fx (target <= 1.50x)\n", open->second / read->second);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
