// The compiled-target cache file (.zkvt): its bytes read back, or refused, whatever they are
// (the file's reader hands them to the same parser). The digest and image size the reader
// expects are taken from the input's own header, and the input is read twice, as it is and
// with its checksum trailer made to match, so that the fuzzer reaches the feature records
// behind the checksum.

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <string_view>

#include "vision/target_database.h"

namespace {

constexpr std::size_t kDigestLength = 64;  // SHA-256, hex
constexpr std::size_t kHeaderLength = 4 + 4 + kDigestLength + 4 + 4;

std::uint64_t checksumOf(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

void readAndCheck(const std::string& bytes, const std::string& digest, cv::Size imageSize) {
    const auto features = zk::vision::parseCachedFeatures(bytes, digest, imageSize);
    if (!features) return;
    const std::size_t n = features->points.size();
    if (features->sizes.size() != n || static_cast<std::size_t>(features->descriptors.rows) != n ||
        (n > 0 && (features->descriptors.cols != 32 || features->descriptors.type() != CV_8U)))
        std::abort();
    for (std::size_t i = 0; i < n; ++i) {
        const cv::Point2f p = features->points[i];
        const float s = features->sizes[i];
        if (!(p.x > -1 && p.y > -1 && p.x < imageSize.width && p.y < imageSize.height) || !std::isfinite(s) || !(s > 0))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string digest = "0000000000000000000000000000000000000000000000000000000000000000";
    cv::Size imageSize(64, 64);
    if (bytes.size() >= kHeaderLength) {
        digest = bytes.substr(8, kDigestLength);
        std::uint32_t w = 0, h = 0;
        std::memcpy(&w, bytes.data() + 8 + kDigestLength, 4);
        std::memcpy(&h, bytes.data() + 8 + kDigestLength + 4, 4);
        // The reader is always given the size of a real image, which fits an int.
        if (w <= static_cast<std::uint32_t>(INT_MAX) && h <= static_cast<std::uint32_t>(INT_MAX))
            imageSize = cv::Size(static_cast<int>(w), static_cast<int>(h));
    }
    readAndCheck(bytes, digest, imageSize);
    if (bytes.size() >= 8) {
        const std::uint64_t sum = checksumOf(std::string_view(bytes).substr(0, bytes.size() - 8));
        std::memcpy(bytes.data() + bytes.size() - 8, &sum, 8);
        readAndCheck(bytes, digest, imageSize);
    }
    return 0;
}
