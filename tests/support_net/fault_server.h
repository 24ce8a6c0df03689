#pragma once
// An HTTP/1.1 server on loopback, written on raw sockets so that it can break
// the rules on purpose: error statuses, a connection dropped in the middle of
// the body, a body shorter than its Content-Length, a stall, a slow trickle and
// redirect chains, a body without a length (cut off or whole), a chunked body, an
// HTML page sent as a success, an endless body and a redirect to another scheme.
// Every path serves the same body; the fault in force applies to each request that
// arrives while it is set.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zk::test {

enum class Fault {
    None,
    NotFound,
    ServerError,
    DropMidBody,
    ShortBody,
    Stall,
    Trickle,
    CloseDelimitedHalf,   // no Content-Length, half the body, then an orderly close
    CloseDelimitedWhole,  // no Content-Length, the whole body, then an orderly close
    Chunked,              // the whole body in chunked transfer coding
    HtmlSuccess,          // status 200 with an HTML error page instead of the body
    Endless,              // a Content-Length of 8 GiB, then zeros until the client goes
    RedirectToFile,       // 302 to a file: address
};

class FaultServer {
public:
    FaultServer();  // listens on 127.0.0.1, on a free port
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;

    void setBody(std::string body);
    void setFault(Fault fault);
    // Trickle: chunkBytes every delayMs milliseconds.
    void setTrickle(std::size_t chunkBytes, int delayMs);
    int requestCount() const { return requests_; }

    // "/redirect/N" answers 302 to "/redirect/N-1"; "/redirect/0" serves the body.

private:
    void acceptLoop();
    void handle(int fd);
    // Waits up to ms or until the server stops; false when stopping.
    bool pause(int ms);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::string body_;
    Fault fault_ = Fault::None;
    std::size_t trickleChunk_ = 1024;
    int trickleDelayMs_ = 10;

    std::thread acceptThread_;
    std::vector<std::thread> connections_;
};

}  // namespace zk::test
