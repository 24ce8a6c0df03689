#include "vision/hamming_matcher.h"

#include <cstring>
#include <limits>

namespace zk::vision {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define ZK_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define ZK_POPCOUNT_CLONES
#endif

struct Candidate {
    int distance = std::numeric_limits<int>::max();
    int row = -1;
};

ZK_POPCOUNT_CLONES
void nearest(const std::uint64_t* q, const std::uint64_t* words, int rows, Candidate* best, int keep) {
    for (int r = 0; r < rows; ++r) {
        const std::uint64_t* t = words + 4 * r;
        int d = __builtin_popcountll(q[0] ^ t[0]) + __builtin_popcountll(q[1] ^ t[1]) +
                __builtin_popcountll(q[2] ^ t[2]) + __builtin_popcountll(q[3] ^ t[3]);
        if (d >= best[keep - 1].distance) continue;
        int i = keep - 1;
        while (i > 0 && best[i - 1].distance > d) {
            best[i] = best[i - 1];
            --i;
        }
        best[i] = {d, r};
    }
}

}  // namespace

int hammingDistance(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint64_t x[4], y[4];
    std::memcpy(x, a, 32);
    std::memcpy(y, b, 32);
    return __builtin_popcountll(x[0] ^ y[0]) + __builtin_popcountll(x[1] ^ y[1]) + __builtin_popcountll(x[2] ^ y[2]) +
           __builtin_popcountll(x[3] ^ y[3]);
}

void HammingIndex::build(const cv::Mat& rows, std::vector<int> group, std::vector<cv::Point2f> position,
                         std::vector<float> size) {
    CV_Assert(rows.empty() || (rows.type() == CV_8U && rows.cols == 32));
    words_.assign(static_cast<std::size_t>(rows.rows) * 4, 0);
    for (int r = 0; r < rows.rows; ++r) std::memcpy(&words_[static_cast<std::size_t>(r) * 4], rows.ptr(r), 32);
    group_ = std::move(group);
    position_ = std::move(position);
    size_ = std::move(size);
}

std::vector<DescriptorMatch> HammingIndex::match(const cv::Mat& queries, double ratio, int maxDistance) const {
    std::vector<DescriptorMatch> out;
    if (queries.empty() || group_.empty()) return out;
    CV_Assert(queries.type() == CV_8U && queries.cols == 32);
    constexpr int keep = 4;
    const int rows = static_cast<int>(group_.size());
    for (int q = 0; q < queries.rows; ++q) {
        std::uint64_t qw[4];
        std::memcpy(qw, queries.ptr(q), 32);
        Candidate best[keep];
        nearest(qw, words_.data(), rows, best, keep);
        if (best[0].row < 0 || best[0].distance > maxDistance) continue;
        const auto b = static_cast<std::size_t>(best[0].row);
        int second = 256;
        for (int i = 1; i < keep; ++i) {
            if (best[i].row < 0) break;
            const auto c = static_cast<std::size_t>(best[i].row);
            const bool samePoint = group_[c] == group_[b] &&
                                   cv::norm(position_[c] - position_[b]) < 0.5 * std::max(size_[b], size_[c]);
            if (!samePoint) {
                second = best[i].distance;
                break;
            }
        }
        if (best[0].distance < ratio * second) out.push_back({q, best[0].row, best[0].distance});
    }
    return out;
}

}  // namespace zk::vision
