#pragma once
// SHA-256 of a byte buffer or a file, as lower-case hex.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace zk::vision {

std::string sha256Hex(const void* data, std::size_t size);
std::optional<std::string> sha256OfFile(const std::filesystem::path& file);

}  // namespace zk::vision
