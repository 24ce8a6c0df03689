#pragma once
// Joining the parts of content paths and URLs.

#include <string>

namespace zk {

// a + "/" + b, without doubling a "/" that a already ends with.
inline std::string joinPath(const std::string& a, const std::string& b) {
    if (!a.empty() && a.back() == '/') return a + b;
    return a + "/" + b;
}

}  // namespace zk
