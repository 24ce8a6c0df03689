/*
 * Judges names as pure text, without touching the file system: isSafeEntryName tests the whole
 * name, then its bytes, then its components, and stops at the first broken rule, while
 * isPlainFileName also demands a single component.
 */
#include "platform/bundle/entry_name.h"

namespace zk::bundle {

namespace {

constexpr std::size_t kMaxNameLength = 1024;
constexpr std::size_t kMaxComponentLength = 255;

bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

}  // namespace

bool isSafeEntryName(std::string_view name, std::string* why) {
    if (name.empty()) return fail(why, "empty name");
    if (name.size() > kMaxNameLength) return fail(why, "name too long");
    if (name.front() == '/') return fail(why, "absolute path");
    for (char c : name) {
        // Plain char may be signed, so without the cast UTF-8 bytes from 0x80 up could be negative
        // and count as control characters.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return fail(why, "control character in name");
        // A backslash is a separator for Windows-made archives and a colon a drive letter.
        if (c == '\\') return fail(why, "backslash in name");
        if (c == ':') return fail(why, "colon in name");
    }
    std::size_t start = 0;
    // The <= makes a trailing slash show up as an empty component: for "a/" start becomes 2, equal
    // to the size, and the empty rest is refused.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty()) return fail(why, "empty path component");
        if (part == "..") return fail(why, "'..' component climbs out of the bundle");
        if (part == ".") return fail(why, "'.' component");
        if (part.size() > kMaxComponentLength) return fail(why, "path component too long");
        start = end + 1;
    }
    return true;
}

bool isPlainFileName(std::string_view name) {
    return isSafeEntryName(name) && name.find('/') == std::string_view::npos;
}

}  // namespace zk::bundle
