/*
 * Gives tests throwaway folders, log capture, whole-file reads and writes, and loopback ports.
 * TempDir and LogCapture follow the lifetime of their object: the constructor sets up and the
 * destructor undoes it. The file helpers throw when a file cannot be opened, so a broken setup
 * stops the test early. freeLoopbackPort builds on bindLoopbackSocket but closes the socket again,
 * so its port is known but not reserved.
 */
#include "test_support.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zk::test {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id separates test programs running side by side, and the counter separates
        // folders within one program.
        auto candidate = base / ("zarvik-test-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
        std::error_code ec;
        // Returns false for a folder that already exists, so an existing one is never adopted; the
        // loop tries another name.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() : sink_(std::make_shared<MemorySink>()) { Logger::addSink(sink_); }
LogCapture::~LogCapture() { Logger::removeSink(sink_); }

std::filesystem::path sourceDir() {
    // The environment variable takes precedence over the path compiled in.
    if (const char* env = std::getenv("ZARVIK_SOURCE_DIR")) return env;
    return ZARVIK_SOURCE_DIR;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

int bindLoopbackSocket(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then reads back the choice.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

int freeLoopbackPort() {
    int port = 0;
    const int fd = bindLoopbackSocket(&port);
    if (fd < 0) throw std::runtime_error("no free port on loopback");
    ::close(fd);
    return port;
}

}  // namespace zk::test
