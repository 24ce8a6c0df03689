#pragma once
// Helpers shared by the tests: a fresh folder per test and a log capture.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/log.h"

namespace zk::test {

// A new empty folder under the system's temporary folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Attaches a MemorySink to the logger for the lifetime of the object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    MemorySink& sink() { return *sink_; }
    bool contains(std::string_view text) const { return sink_->contains(text); }
    std::size_t count(std::string_view text) const { return sink_->count(text); }
    std::vector<std::string> texts() const { return sink_->texts(); }

private:
    std::shared_ptr<MemorySink> sink_;
};

// The source tree's root (for fixtures under tests/ and data under data/).
std::filesystem::path sourceDir();

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

// A TCP socket bound to 127.0.0.1 on a port the system picks (written to *port), for a server
// a test runs itself; -1 when none can be had. The caller listens on it and closes it.
int bindLoopbackSocket(int* port);

// A TCP port on 127.0.0.1 that was free a moment ago, for a server a test starts itself.
int freeLoopbackPort();

}  // namespace zk::test
