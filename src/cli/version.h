#pragma once
// The program's version (the project's) and the commit it was built from, empty when the
// sources were not a git checkout.

#include <string>

namespace zk {

extern const char* const kVersion;
extern const char* const kCommit;

// "zarvik 0.1 (commit 0123abcd4567)", or without the commit when it is not known.
inline std::string versionLine() {
    std::string line = std::string("zarvik ") + kVersion;
    if (*kCommit) line += std::string(" (commit ") + kCommit + ")";
    return line;
}

}  // namespace zk
