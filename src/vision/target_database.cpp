/*
 * Turns a reference image into a compiled target and builds the descriptor indexes that camera
 * frames are matched against. compileTarget hashes the image file, uses the digest as cache key,
 * and either reads the features from a cache file or computes and stores them. The smeared
 * features sit behind a Lazy, so their cost falls on the first caller that needs them.
 * rebuildIndex then joins the targets' features into one table, with rowOf leading from an index
 * row back to the target's own feature. It must run again after the target list changes, because
 * index groups are positions in that list.
 */
#include "vision/target_database.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include "vision/appearance_check.h"
#include "vision/image_file.h"
#include "vision/sha256.h"

namespace zk::vision {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[4] = {'Z', 'K', 'V', 'T'};

// Checksum of a cache file. The loop variable is unsigned so that bytes above 127 are not
// sign-extended before the xor. Changing either constant makes existing cache files fail their
// check, and they are then compiled anew.
std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Appends the value's raw bytes in the machine's own byte order. T must be trivially copyable, and
// its size is part of the file layout, which is why callers cast counts to uint32_t first.
template <class T>
void put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Mirror of put. When too few bytes are left it returns false and leaves both the position and the
// value untouched.
template <class T>
bool get(std::string_view in, std::size_t& at, T* value) {
    if (at + sizeof(T) > in.size()) return false;
    std::memcpy(value, in.data() + at, sizeof(T));
    at += sizeof(T);
    return true;
}

}  // namespace

// Pixel centres lie at whole coordinates, so the outer edges are half a pixel further out: a 640
// pixel wide image runs from -0.5 to 639.5.
std::array<cv::Point2f, 4> CompiledTarget::referenceCorners() const {
    const float w = static_cast<float>(imageSize.width) - 0.5f, h = static_cast<float>(imageSize.height) - 0.5f;
    return {cv::Point2f(-0.5f, -0.5f), cv::Point2f(w, -0.5f), cv::Point2f(w, h), cv::Point2f(-0.5f, h)};
}

// The target frame has its origin at the image centre, x to the right and y up, hence the flipped
// sign for v. With 100 pixels across 0.2 m, x = -0.5 gives -0.1 m and x = 99.5 gives +0.1 m.
cv::Point3f CompiledTarget::toMetres(cv::Point2f p) const {
    const double u = (p.x + 0.5) / imageSize.width, v = (p.y + 0.5) / imageSize.height;
    return {static_cast<float>((u - 0.5) * widthMetres), static_cast<float>((0.5 - v) * heightMetres), 0.f};
}

fs::path cacheFileFor(const fs::path& cacheDir, const std::string& digest) {
    return cacheDir / (digest + ".zkvt");
}

// Layout: magic, version, digest, width, height, count, then 44 bytes per feature (x, y, size, 32
// descriptor bytes), then an 8-byte checksum. The digest's length is not stored; the reader takes
// it from the digest it expects. A change here needs the same change in parseCachedFeatures and a
// new kFeatureFormatVersion.
bool writeCachedFeatures(const fs::path& file, const std::string& digest, cv::Size imageSize, const Features& f) {
    std::string out(kMagic, 4);
    put(out, static_cast<std::uint32_t>(kFeatureFormatVersion));
    out += digest;
    put(out, static_cast<std::uint32_t>(imageSize.width));
    put(out, static_cast<std::uint32_t>(imageSize.height));
    put(out, static_cast<std::uint32_t>(f.size()));
    for (int i = 0; i < f.size(); ++i) {
        put(out, f.points[static_cast<std::size_t>(i)].x);
        put(out, f.points[static_cast<std::size_t>(i)].y);
        put(out, f.sizes[static_cast<std::size_t>(i)]);
        out.append(reinterpret_cast<const char*>(f.descriptors.ptr(i)), 32);
    }
    // The hash is taken before put appends it, so it covers all the bytes ahead of itself.
    put(out, fnv1a(out));
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // Targets are compiled side by side, and two of them may share an image and so a file.
    static std::atomic<unsigned> writes{0};
    // Process id and counter keep the name apart from that of another process or thread writing
    // the same file. It lies in the target's own directory, so the rename stays within one file
    // system and a reader does not meet a half-written file.
    const fs::path temp = file.string() + "." + std::to_string(::getpid()) + "-" + std::to_string(writes++) + ".tmp";
    {
        std::ofstream o(temp, std::ios::binary | std::ios::trunc);
        if (!o) return false;
        o.write(out.data(), static_cast<std::streamsize>(out.size()));
        if (!o) return false;
    }
    fs::rename(temp, file, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

std::optional<Features> readCachedFeatures(const fs::path& file, const std::string& digest, cv::Size imageSize) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseCachedFeatures(bytes, digest, imageSize);
}

std::optional<Features> parseCachedFeatures(std::string_view bytes, const std::string& digest, cv::Size imageSize) {
    // This minimum makes the checksum read and the digest comparison below stay within the bytes.
    if (bytes.size() < 4 + 4 + digest.size() + 12 + 8 || std::memcmp(bytes.data(), kMagic, 4) != 0) return std::nullopt;
    std::uint64_t stored = 0;
    std::memcpy(&stored, bytes.data() + bytes.size() - 8, 8);
    if (stored != fnv1a(bytes.substr(0, bytes.size() - 8))) return std::nullopt;
    std::size_t at = 4;
    std::uint32_t version = 0, w = 0, h = 0, n = 0;
    if (!get(bytes, at, &version) || version != static_cast<std::uint32_t>(kFeatureFormatVersion)) return std::nullopt;
    if (bytes.compare(at, digest.size(), digest) != 0) return std::nullopt;
    at += digest.size();
    if (!get(bytes, at, &w) || !get(bytes, at, &h) || !get(bytes, at, &n)) return std::nullopt;
    if (static_cast<int>(w) != imageSize.width || static_cast<int>(h) != imageSize.height) return std::nullopt;
    // The size must match exactly, which is why the loop can ignore what get returns. With a
    // 64-character digest and 100 features, at is 84 and the file has 84 + 4400 + 8 = 4492 bytes.
    if (bytes.size() != at + std::size_t(n) * (12 + 32) + 8) return std::nullopt;
    Features f;
    f.descriptors.create(static_cast<int>(n), 32, CV_8U);
    for (std::uint32_t i = 0; i < n; ++i) {
        cv::Point2f p;
        float size = 0;
        get(bytes, at, &p.x);
        get(bytes, at, &p.y);
        get(bytes, at, &size);
        std::memcpy(f.descriptors.ptr(static_cast<int>(i)), bytes.data() + at, 32);
        at += 32;
        // Written as a negated conjunction so that NaN fails too. Coordinates may be slightly
        // negative because the image's edge lies at -0.5.
        if (!(p.x > -1 && p.y > -1 && p.x < w && p.y < h && size > 0 && std::isfinite(size))) return std::nullopt;
        f.points.push_back(p);
        f.sizes.push_back(size);
    }
    return f;
}

namespace {

// Features by their cache name: the writable cache, then the shipped one; compiled and kept in
// the writable cache when neither has them (and there are at least worthKeeping of them, at
// least one). An unwritable cache only costs time.
Features cachedOrCompiled(const FeatureCaches& caches, const std::string& key, cv::Size imageSize,
                          const std::function<Features()>& compile, int worthKeeping) {
    // The key serves twice, as file name and as the digest stored inside, so a renamed file is not
    // accepted. A damaged or outdated file counts as absent and the next directory is tried.
    for (const fs::path* dir : {&caches.writable, &caches.shipped})
        if (!dir->empty())
            if (auto cached = readCachedFeatures(cacheFileFor(*dir, key), key, imageSize)) return std::move(*cached);
    Features compiled = compile();
    if (!caches.writable.empty() && compiled.size() >= worthKeeping)
        (void)writeCachedFeatures(cacheFileFor(caches.writable, key), key, imageSize, compiled);
    return compiled;
}

}  // namespace

std::optional<CompiledTarget> compileTarget(const TargetSpec& spec, const FeatureCaches& caches, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<CompiledTarget> {
        if (error) *error = "target '" + spec.name + "': " + why;
        return std::nullopt;
    };
    if (spec.name.empty()) return fail("the target has no name");
    // The negated comparisons also turn away NaN.
    if (!(spec.widthMetres > 0) || !(spec.heightMetres > 0)) return fail("its printed size must be positive");
    auto digest = sha256OfFile(spec.image);
    if (!digest) return fail("cannot read the image " + spec.image.string());
    std::string why;
    cv::Mat grey = readImageFile(spec.image, ImageColour::Grey, &why);
    if (grey.empty()) return fail("the image " + spec.image.string() + " is not a readable PNG or JPEG (" + why + ")");

    CompiledTarget t;
    t.name = spec.name;
    t.imageSize = grey.size();
    t.widthMetres = spec.widthMetres;
    t.heightMetres = spec.heightMetres;
    t.grey = grey;
    t.appearance = appearanceTemplate(grey);
    t.greyLevels.push_back(grey);
    // Stops at six levels or once the shorter side is under 32. A 640x480 image gives 640x480,
    // 320x240, 160x120, 80x60 and 40x30. The first level shares its pixels with t.grey, so neither
    // may be changed in place.
    while (t.greyLevels.size() < 6 && std::min(t.greyLevels.back().cols, t.greyLevels.back().rows) >= 32) {
        cv::Mat down;
        cv::pyrDown(t.greyLevels.back(), down);
        t.greyLevels.push_back(down);
    }

    // Sets below the minimum are not stored, so an image with too few features is compiled again
    // at each attempt.
    t.features = cachedOrCompiled(caches, *digest, grey.size(), [&] { return referenceFeatures(grey); }, kMinTargetFeatures);
    if (t.features.size() < kMinTargetFeatures)
        return fail("the image " + spec.image.string() + " has too few features to be recognised (" +
                    std::to_string(t.features.size()) + ", at least " + std::to_string(kMinTargetFeatures) + " needed)");
    // Features of the image smeared as a fast-moving camera sees it, so that a panel is found
    // while the camera still pans over it; cached beside the sharp ones under their own name.
    const std::string smearKey = *digest + "-smeared-" + std::to_string(kSmearedFeatureVersion);
    // Runs long after this function has returned, so it holds copies of what it needs; the cv::Mat
    // copy shares the pixels. An empty result is not cached on disk.
    t.smeared = std::make_shared<const Lazy<Features>>([grey, caches, smearKey]() {
        return cachedOrCompiled(caches, smearKey, grey.size(), [&] { return motionBlurredReferenceFeatures(grey); }, 1);
    });
    return t;
}

// The first call may compile and is then slow, and other threads asking meanwhile wait for it. A
// target without a smeared entry yields an empty set.
const Features& CompiledTarget::smearedFeatures() const {
    static const Features none;
    return smeared ? smeared->get() : none;
}

namespace {

// Stacks the targets' descriptors in list order. With targets of 100 and 80 features, index row
// 130 belongs to group 1 and rowOf gives 30. The selector is called twice per target and must
// return the same features both times, as the first pass fixes the row count.
void buildIndex(const std::vector<std::shared_ptr<const CompiledTarget>>& targets,
                const std::function<const Features&(const CompiledTarget&)>& which, HammingIndex& index,
                std::vector<int>& rowOf) {
    int total = 0;
    for (auto& t : targets) total += which(*t).size();
    cv::Mat rows(total, 32, CV_8U);
    std::vector<int> group;
    std::vector<cv::Point2f> position;
    std::vector<float> size;
    rowOf.clear();
    int r = 0;
    for (std::size_t g = 0; g < targets.size(); ++g) {
        const Features& f = which(*targets[g]);
        for (int i = 0; i < f.size(); ++i, ++r) {
            // copyTo writes into the big matrix only because the row already has the right size
            // and type; otherwise it would allocate a new one and the data would be lost.
            f.descriptors.row(i).copyTo(rows.row(r));
            group.push_back(static_cast<int>(g));
            position.push_back(f.points[static_cast<std::size_t>(i)]);
            size.push_back(f.sizes[static_cast<std::size_t>(i)]);
            rowOf.push_back(i);
        }
    }
    index.build(rows, std::move(group), std::move(position), std::move(size));
}

}  // namespace

void TargetDatabase::rebuildIndex() {
    buildIndex(targets, [](const CompiledTarget& t) -> const Features& { return t.features; }, index, rowOf);
    // The lambda holds its own copy of the target pointers, so the targets stay alive and the
    // groups keep matching the list as it was at this rebuild. References obtained from smeared()
    // earlier should not be used afterwards.
    smeared_ = std::make_shared<const Lazy<Smeared>>([of = targets] {
        Smeared s;
        buildIndex(of, [](const CompiledTarget& t) -> const Features& { return t.smearedFeatures(); }, s.index, s.rowOf);
        return s;
    });
}

const TargetDatabase::Smeared& TargetDatabase::smeared() const {
    static const Smeared none;
    return smeared_ ? smeared_->get() : none;
}

}  // namespace zk::vision
