/*
 * Packs 32-byte binary descriptors into four 64-bit words per row and finds, for each query, the
 * closest row that also clearly beats its nearest rival from a different point. Building comes
 * first: it stores the words with each row's group, position and size, and for a large enough set
 * adds hash tables that bucket row numbers by sampled bits. A search then scans all the words or
 * gathers candidate rows from the buckets, and either way keeps a short sorted list of the
 * closest. The ratio test sees only that list. Searching changes no member, as its scratch buffers
 * are local.
 */
#include "vision/hamming_matcher.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace zk::vision {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define ZK_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define ZK_POPCOUNT_CLONES
#endif

// The defaults mark an empty slot: any real distance (0 to 256) beats the maximum int, and row -1
// tells the reader that the list ends here.
struct Candidate {
    int distance = std::numeric_limits<int>::max();
    int row = -1;
};

// Keeps best[0..keep-1] sorted by distance with the closest first. The caller passes in fresh
// Candidates, and slots stay empty when there are fewer rows than keep.
ZK_POPCOUNT_CLONES
void nearest(const std::uint64_t* q, const std::uint64_t* words, int rows, Candidate* best, int keep) {
    for (int r = 0; r < rows; ++r) {
        const std::uint64_t* t = words + 4 * r;
        int d = __builtin_popcountll(q[0] ^ t[0]) + __builtin_popcountll(q[1] ^ t[1]) +
                __builtin_popcountll(q[2] ^ t[2]) + __builtin_popcountll(q[3] ^ t[3]);
        // The last slot holds the worst distance kept, so most rows can be dropped with one
        // comparison. Because equal distances are dropped too, the earlier row wins a tie.
        if (d >= best[keep - 1].distance) continue;
        int i = keep - 1;
        while (i > 0 && best[i - 1].distance > d) {
            best[i] = best[i - 1];
            --i;
        }
        best[i] = {d, r};
    }
}

constexpr int kHashFromRows = 3000;  // smaller indexes are searched exhaustively
constexpr int kTables = 10;
constexpr int kKeyBits = 16;

// Does the same insertion as nearest, but visits only the listed rows. What it stores is the index
// row r, not the position k in the list, so the caller can treat both results alike.
ZK_POPCOUNT_CLONES
void nearestAmong(const std::uint64_t* q, const std::uint64_t* words, const int* rows, int count, Candidate* best, int keep) {
    for (int k = 0; k < count; ++k) {
        const int r = rows[k];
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

unsigned HammingIndex::Table::key(const std::uint64_t* w) const {
    unsigned k = 0;
    // The upper part of b picks the word and the low six bits pick the bit in it: position 70 is
    // bit 6 of word 1. The first entry of bits ends up as the key's most significant bit.
    for (int b : bits) k = (k << 1) | static_cast<unsigned>((w[b >> 6] >> (b & 63)) & 1u);
    return k;
}

int hammingDistance(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint64_t x[4], y[4];
    // Copying avoids reading 64-bit words through byte pointers that may not be aligned for them.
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
    // All three vectors are indexed by row, and search takes its row count from group_, so each
    // needs one entry per row.
    group_ = std::move(group);
    position_ = std::move(position);
    size_ = std::move(size);
    tables_.clear();
    if (rows.rows < kHashFromRows) return;
    // Keys from the bits that split the rows most evenly, drawn at random among those.
    std::vector<int> ones(256, 0);
    for (int r = 0; r < rows.rows; ++r)
        for (int b = 0; b < 256; ++b) ones[static_cast<std::size_t>(b)] += static_cast<int>((words_[static_cast<std::size_t>(r) * 4 + static_cast<std::size_t>(b >> 6)] >> (b & 63)) & 1u);
    std::vector<int> balanced(256);
    for (int i = 0; i < 256; ++i) balanced[static_cast<std::size_t>(i)] = i;
    // Orders bit positions by how far they are from an even split: with 4000 rows, a bit set in
    // 2000 scores 0 and one set in 1000 scores 2000.
    std::sort(balanced.begin(), balanced.end(), [&](int a, int b) {
        return std::abs(2 * ones[static_cast<std::size_t>(a)] - rows.rows) < std::abs(2 * ones[static_cast<std::size_t>(b)] - rows.rows);
    });
    balanced.resize(160);
    cv::RNG rng(0x1234567u);  // fixed: the same index for the same rows
    for (int t = 0; t < kTables; ++t) {
        Table table;
        std::vector<int> pool = balanced;
        // A partial shuffle: the first kKeyBits places receive distinct positions, so no bit
        // repeats within a key, though different tables may share bits.
        for (int i = 0; i < kKeyBits; ++i)
            std::swap(pool[static_cast<std::size_t>(i)], pool[static_cast<std::size_t>(rng.uniform(i, static_cast<int>(pool.size())))]);
        table.bits.assign(pool.begin(), pool.begin() + kKeyBits);
        std::vector<unsigned> keys(static_cast<std::size_t>(rows.rows));
        table.start.assign((1u << kKeyBits) + 1, 0);
        for (int r = 0; r < rows.rows; ++r) {
            keys[static_cast<std::size_t>(r)] = table.key(&words_[static_cast<std::size_t>(r) * 4]);
            // Counting one place too high lets the running sum below turn counts into bucket
            // starts. Keys 2, 0, 2 give counts 0, 1, 0, 2, then starts 0, 1, 1, 3, and the rows
            // are laid out as 1, 0, 2.
            ++table.start[keys[static_cast<std::size_t>(r)] + 1];
        }
        for (std::size_t b = 1; b < table.start.size(); ++b) table.start[b] += table.start[b - 1];
        table.rows.resize(static_cast<std::size_t>(rows.rows));
        std::vector<int> fill(table.start.begin(), table.start.end() - 1);
        for (int r = 0; r < rows.rows; ++r) table.rows[static_cast<std::size_t>(fill[keys[static_cast<std::size_t>(r)]]++)] = r;
        tables_.push_back(std::move(table));
    }
}

std::vector<DescriptorMatch> HammingIndex::match(const cv::Mat& queries, double ratio, int maxDistance) const {
    return search(queries, ratio, maxDistance, tables_.empty());
}

std::vector<DescriptorMatch> HammingIndex::matchExhaustive(const cv::Mat& queries, double ratio, int maxDistance) const {
    return search(queries, ratio, maxDistance, true);
}

std::vector<DescriptorMatch> HammingIndex::search(const cv::Mat& queries, double ratio, int maxDistance, bool exhaustive) const {
    std::vector<DescriptorMatch> out;
    if (queries.empty() || group_.empty()) return out;
    CV_Assert(queries.type() == CV_8U && queries.cols == 32);
    constexpr int keep = 4;
    const int rows = static_cast<int>(group_.size());
    // Holds the last query that met each row, which removes duplicates across buckets without
    // clearing the array for every query; -1 equals no query number.
    std::vector<int> seenAt(exhaustive ? 0 : static_cast<std::size_t>(rows), -1), candidates;
    for (int q = 0; q < queries.rows; ++q) {
        std::uint64_t qw[4];
        std::memcpy(qw, queries.ptr(q), 32);
        Candidate best[keep];
        if (exhaustive) {
            nearest(qw, words_.data(), rows, best, keep);
        } else {
            candidates.clear();
            // The buckets a query probes lie all over the tables, which are larger than a
            // core's cache: all of them are asked for first, so that the memory fetches overlap.
            unsigned keys[kTables];
            for (std::size_t t = 0; t < tables_.size(); ++t) {
                keys[t] = tables_[t].key(qw);
                for (int flip = -1; flip < kKeyBits; ++flip)
                    __builtin_prefetch(&tables_[t].start[flip < 0 ? keys[t] : keys[t] ^ (1u << flip)]);
            }
            for (std::size_t t = 0; t < tables_.size(); ++t) {
                const Table& table = tables_[t];
                const unsigned key = keys[t];
                // The pass with flip at -1 takes the key itself and the others flip one bit each,
                // so 17 buckets are read per table.
                for (int flip = -1; flip < kKeyBits; ++flip) {
                    const unsigned k = flip < 0 ? key : key ^ (1u << flip);
                    for (int e = table.start[k]; e < table.start[k + 1]; ++e) {
                        const int r = table.rows[static_cast<std::size_t>(e)];
                        if (seenAt[static_cast<std::size_t>(r)] == q) continue;
                        seenAt[static_cast<std::size_t>(r)] = q;
                        candidates.push_back(r);
                    }
                }
            }
            nearestAmong(qw, words_.data(), candidates.data(), static_cast<int>(candidates.size()), best, keep);
        }
        if (best[0].row < 0 || best[0].distance > maxDistance) continue;
        const auto b = static_cast<std::size_t>(best[0].row);
        // With no rival among the kept rows, the largest possible distance stands in: at a ratio
        // of 0.8, the best must then be below 204.8.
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
        // The comparison is strict, so a best and a rival both at distance 0 give no match.
        if (best[0].distance < ratio * second) out.push_back({q, best[0].row, best[0].distance});
    }
    return out;
}

}  // namespace zk::vision
