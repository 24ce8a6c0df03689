#pragma once
// Nearest-neighbour search over 256-bit binary descriptors with a ratio test: a popcount
// loop over packed 64-bit words (much faster than OpenCV's generic matcher here), either
// over every row or, for a large index, over the rows that locality-sensitive hashing
// (sampled bits, several tables, probing keys one bit away) offers as candidates.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace zk::vision {

struct DescriptorMatch {
    int query = 0;   // row of the query descriptors
    int train = 0;   // row of the index
    int distance = 0;
};

class HammingIndex {
public:
    // rows: N x 32 CV_8U. group[i] and position[i] say which target and where a row is:
    // rows of the same group closer than `samePointRadius * size` in position are treated as
    // one point for the ratio test (the same corner seen at two scales of the reference).
    void build(const cv::Mat& rows, std::vector<int> group, std::vector<cv::Point2f> position, std::vector<float> size);
    int size() const { return static_cast<int>(group_.size()); }
    int group(int row) const { return group_[static_cast<std::size_t>(row)]; }

    // For each query row, the best match when it is at most maxDistance and clearly better
    // (best < ratio * second) than the best match to any other point.
    std::vector<DescriptorMatch> match(const cv::Mat& queries, double ratio, int maxDistance) const;
    // Brute force over every row, whatever the size (for comparison and small indexes).
    std::vector<DescriptorMatch> matchExhaustive(const cv::Mat& queries, double ratio, int maxDistance) const;
    bool hashed() const { return !tables_.empty(); }

private:
    struct Table {
        std::vector<int> bits;          // descriptor bit positions forming the key
        std::vector<int> start;         // bucket -> first entry in rows (size 2^bits + 1)
        std::vector<int> rows;
        unsigned key(const std::uint64_t* words) const;
    };
    std::vector<DescriptorMatch> search(const cv::Mat& queries, double ratio, int maxDistance, bool exhaustive) const;
    std::vector<Table> tables_;
    std::vector<std::uint64_t> words_;  // 4 per row
    std::vector<int> group_;
    std::vector<cv::Point2f> position_;
    std::vector<float> size_;
};

int hammingDistance(const std::uint8_t* a, const std::uint8_t* b);  // 32-byte descriptors

}  // namespace zk::vision
