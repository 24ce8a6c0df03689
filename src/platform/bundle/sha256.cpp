/*
 * Wraps libsodium's incremental SHA-256: the constructor starts a state, update feeds it piece by
 * piece and finishHex closes it, so one object serves one digest.
 */
#include "platform/bundle/sha256.h"

#include <stdexcept>

#include <sodium.h>

namespace zk::bundle {

struct Sha256::Context {
    crypto_hash_sha256_state state;
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
    // Calling sodium_init again for each object is fine: it returns 1 when already started, and
    // only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("SHA-256 is not available (libsodium did not start)");
    crypto_hash_sha256_init(&ctx_->state);
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    crypto_hash_sha256_update(&ctx_->state, static_cast<const unsigned char*>(data), size);
}

std::string Sha256::finishHex() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    const unsigned int length = crypto_hash_sha256_BYTES;
    crypto_hash_sha256_final(&ctx_->state, digest);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        unsigned char b = digest[i];
        // High half first: 0xa7 gives 'a' (10), then '7'.
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

std::string sha256Hex(std::string_view data) {
    Sha256 sha;
    sha.update(data);
    return sha.finishHex();
}

// Uppercase is refused, so equal digests are also equal strings.
bool isLowerHex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace zk::bundle
