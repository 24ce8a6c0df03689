#pragma once
// Streaming SHA-256 (libsodium) with lowercase hex output, shared by the bundle reader and
// the packer so both compute digests the same way.

#include <cstddef>
#include <string>
#include <string_view>

#include <memory>

namespace zk::bundle {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    void update(std::string_view text) { update(text.data(), text.size()); }
    // The digest as 64 lowercase hex digits; the object is spent afterwards.
    std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> ctx_;
};

std::string sha256Hex(std::string_view data);
bool isLowerHex(std::string_view text, std::size_t length);

}  // namespace zk::bundle
