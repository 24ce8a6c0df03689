#pragma once
// Compiled image targets: the reference image's features, its size in pixels and metres,
// compiled once and cached in a small binary file named by the image's SHA-256.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "vision/features.h"
#include "vision/hamming_matcher.h"
#include "vision/image_tracker.h"

namespace zk::vision {

// A value computed on first use, once, whichever thread asks first; later calls return it.
template <class T>
class Lazy {
public:
    explicit Lazy(std::function<T()> compute) : compute_(std::move(compute)) {}
    const T& get() const {
        std::call_once(once_, [this] {
            value_ = compute_();
            compute_ = nullptr;  // lets go of what it was computed from
        });
        return value_;
    }

private:
    mutable std::once_flag once_;
    mutable T value_;
    mutable std::function<T()> compute_;
};

struct CompiledTarget {
    std::uint64_t id = 0;  // unique for the life of the tracker
    std::string name;
    cv::Size imageSize;    // reference image pixels
    double widthMetres = 0, heightMetres = 0;
    Features features;     // in reference image pixels
    // Features of the image smeared as by a fast camera motion, same pixels. They cost more than
    // the sharp ones to compile and only frames of a fast pan need them, so they are compiled
    // (or read from the cache) when the detector first meets such a frame.
    std::shared_ptr<const Lazy<Features>> smeared;
    const Features& smearedFeatures() const;
    cv::Mat grey;          // the reference image, grey, at its own size
    std::vector<cv::Mat> greyLevels;  // grey halved again and again, for drawing it small
    cv::Mat appearance;    // a small blurred copy for the appearance check (CV_32F)

    // The reference image's corners TL, TR, BR, BL (outer edges of the corner pixels).
    std::array<cv::Point2f, 4> referenceCorners() const;
    // A reference pixel as a point of the target frame, metres (z = 0).
    cv::Point3f toMetres(cv::Point2f referencePixel) const;
};

// The least number of features a reference image needs to be recognised at all.
constexpr int kMinTargetFeatures = 60;

// Where compiled features are looked for. `writable` takes what is compiled anew; `shipped`
// holds features compiled when the application was built, for the data sets it ships, and is
// only read. Either may be "" (none). Files are named by the image's digest, so a shipped file
// only ever serves the very image it was compiled from.
struct FeatureCaches {
    FeatureCaches(std::filesystem::path writableDir = {}, std::filesystem::path shippedDir = {})
        : writable(std::move(writableDir)), shipped(std::move(shippedDir)) {}
    std::filesystem::path writable;
    std::filesystem::path shipped;
};

// Compiles a target, using the caches and refreshing the writable one. On failure returns
// nothing with *error naming the target and the reason.
std::optional<CompiledTarget> compileTarget(const TargetSpec& spec, const FeatureCaches& caches, std::string* error);

// The cache file of an image digest, and its reading and writing (exposed for tests).
std::filesystem::path cacheFileFor(const std::filesystem::path& cacheDir, const std::string& digest);
bool writeCachedFeatures(const std::filesystem::path& file, const std::string& digest, cv::Size imageSize,
                         const Features& features);
// Nothing when the file is missing, of another version or digest, or damaged.
std::optional<Features> readCachedFeatures(const std::filesystem::path& file, const std::string& digest,
                                           cv::Size imageSize);
// The same for the bytes of a cache file.
std::optional<Features> parseCachedFeatures(std::string_view bytes, const std::string& digest, cv::Size imageSize);

// The targets of a tracker and the one descriptor index over all of them.
struct TargetDatabase {
    std::vector<std::shared_ptr<const CompiledTarget>> targets;
    HammingIndex index;       // rows of every target, grouped by position in `targets`
    std::vector<int> rowOf;   // index row -> feature row in its target
    void rebuildIndex();

    // The same over the targets' smeared features, built on first use.
    struct Smeared {
        HammingIndex index;
        std::vector<int> rowOf;
    };
    const Smeared& smeared() const;

private:
    std::shared_ptr<const Lazy<Smeared>> smeared_;  // null until the index is first built: none
};

}  // namespace zk::vision
