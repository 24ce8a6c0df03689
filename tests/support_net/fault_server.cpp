/*
 * Serves one body over HTTP on loopback and spoils the answer in a chosen way, to exercise a
 * downloader. An accept thread polls the listening socket and starts a thread per connection,
 * which reads one request, copies the settings under the mutex and answers by the current fault.
 * Settings may change while the server runs and apply to requests handled afterwards. Shutdown
 * raises a flag, wakes paused answers and then joins the accept thread before the connection
 * threads.
 */
#include "support_net/fault_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "support/test_support.h"

namespace zk::test {

namespace {

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a vanished peer into a false result; otherwise SIGPIPE could end the whole test program.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool sendAll(int fd, const std::string& text) { return sendAll(fd, text.data(), text.size()); }

// Reads the request head (bounded in size and time) and returns its path.
std::string readRequestPath(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return {};
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return {};
        head.append(buffer, static_cast<std::size_t>(got));
    }
    // For "GET /a.bin HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters from
    // offset 4. An empty result means there was no usable request.
    const auto first = head.find(' ');
    const auto second = head.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return {};
    return head.substr(first + 1, second - first - 1);
}

// Each header line in extra has to bring its own line break, because the blank line that ends the
// head follows directly.
std::string responseHead(int status, const char* reason, std::size_t length, const std::string& extra = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(length) +
           "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n" + extra + "\r\n";
}

}  // namespace

FaultServer::FaultServer() {
    listenFd_ = bindLoopbackSocket(&port_);
    if (listenFd_ < 0) throw std::runtime_error("fault server: no port on loopback");
    if (::listen(listenFd_, 64) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("fault server: cannot listen on loopback");
    }
    // Started last: the thread needs the listening socket, and a throw above must not leave a
    // running thread behind.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

FaultServer::~FaultServer() {
    {
        // The flag is set under the mutex although acceptLoop reads it without. Otherwise the
        // notification could fall between the check and the wait in pause(), and a stalled answer
        // would hold up the destructor for its full time.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // The accept thread is the only one that adds to connections_, so it has to end before the
    // socket is closed and the list is walked.
    acceptThread_.join();
    ::close(listenFd_);
    for (auto& t : connections_) t.join();
}

std::string FaultServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FaultServer::setBody(std::string body) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
}

void FaultServer::setFault(Fault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

// The chunk size has to be above zero, since the Trickle loop advances by it.
void FaultServer::setTrickle(std::size_t chunkBytes, int delayMs) {
    std::lock_guard lock(mutex_);
    trickleChunk_ = chunkBytes;
    trickleDelayMs_ = delayMs;
}

// True when the full time has passed, false when the server is stopping and the answer should be
// abandoned.
bool FaultServer::pause(int ms) {
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void FaultServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit bounds how long an idle loop takes to notice that the server is
        // stopping.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        connections_.emplace_back([this, fd] {
            handle(fd);
            ::close(fd);
        });
    }
}

void FaultServer::handle(int fd) {
    const std::string path = readRequestPath(fd);
    if (path.empty()) return;
    ++requests_;
    std::string body;
    Fault fault;
    std::size_t chunk;
    int delayMs;
    {
        // Copied so that nothing is sent while the lock is held: a slow answer would block the
        // setters, and pause() takes the same mutex.
        std::lock_guard lock(mutex_);
        body = body_;
        fault = fault_;
        chunk = trickleChunk_;
        delayMs = trickleDelayMs_;
    }
    if (path.rfind("/redirect/", 0) == 0) {
        // The prefix is 10 characters long. /redirect/2 leads to /redirect/1 and then /redirect/0,
        // which falls through to the current fault, so the client makes three requests, each of
        // them counted.
        const int hops = std::stoi(path.substr(10));
        if (hops > 0) {
            sendAll(fd, responseHead(302, "Found", 0, "Location: /redirect/" + std::to_string(hops - 1) + "\r\n"));
            return;
        }
    }
    switch (fault) {
        case Fault::None:
            sendAll(fd, responseHead(200, "OK", body.size()));
            sendAll(fd, body);
            break;
        case Fault::NotFound: {
            const std::string page = "<html>not here</html>";
            sendAll(fd, responseHead(404, "Not Found", page.size()) + page);
            break;
        }
        case Fault::ServerError: {
            const std::string page = "<html>broken</html>";
            sendAll(fd, responseHead(500, "Internal Server Error", page.size()) + page);
            break;
        }
        case Fault::DropMidBody: {
            sendAll(fd, responseHead(200, "OK", body.size()));
            sendAll(fd, body.data(), body.size() / 2);
            // A reset rather than an orderly close: the peer sees the connection die.
            linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            // The reset goes out when the connection thread closes fd after this returns; a linger
            // time of zero makes that close abort the connection.
            break;
        }
        // Announces the full length but ends in an orderly way after about three quarters: 5250 of
        // 7000 bytes. Only comparing the count with Content-Length reveals the loss.
        case Fault::ShortBody:
            sendAll(fd, responseHead(200, "OK", body.size()));
            sendAll(fd, body.data(), body.size() - body.size() / 4);
            ::shutdown(fd, SHUT_WR);
            break;
        case Fault::Stall:
            sendAll(fd, responseHead(200, "OK", body.size()));
            sendAll(fd, body.data(), body.size() / 4);
            // Keeps the connection open and silent for up to 20 seconds, or until the server
            // stops.
            pause(20000);
            break;
        case Fault::Trickle: {
            if (!sendAll(fd, responseHead(200, "OK", body.size()))) return;
            for (std::size_t at = 0; at < body.size(); at += chunk) {
                if (!sendAll(fd, body.data() + at, std::min(chunk, body.size() - at))) return;
                if (!pause(delayMs)) return;
            }
            break;
        }
        // Without a Content-Length the close marks the end of the body, so nothing in the protocol
        // tells the half from the whole.
        case Fault::CloseDelimitedHalf:
        case Fault::CloseDelimitedWhole: {
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
            const std::size_t size = fault == Fault::CloseDelimitedHalf ? body.size() / 2 : body.size();
            if (sendAll(fd, head)) sendAll(fd, body.data(), size);
            ::shutdown(fd, SHUT_WR);
            break;
        }
        case Fault::Chunked: {
            std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"
                              "Connection: close\r\n\r\n";
            for (std::size_t at = 0; at < body.size(); at += 7000) {
                // Chunk sizes are written in hexadecimal. A body of 15000 bytes goes out as 1b58,
                // 1b58 and 3e8, that is 7000, 7000 and 1000, before the closing zero chunk.
                const std::size_t n = std::min<std::size_t>(7000, body.size() - at);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", n);
                out += size;
                out.append(body, at, n);
                out += "\r\n";
            }
            out += "0\r\n\r\n";
            sendAll(fd, out);
            break;
        }
        // Status and length are in order, so only the content type and the text show that this is
        // not the file. The head is written out here because responseHead always declares a binary
        // type.
        case Fault::HtmlSuccess: {
            const std::string page = "<!DOCTYPE html><html><body><h1>Service temporarily unavailable</h1></body></html>";
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                            "\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + page);
            break;
        }
        case Fault::Endless: {
            if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 8589934592\r\nContent-Type: application/octet-stream\r\n"
                             "Connection: close\r\n\r\n"))
                return;
            const std::string zeros(256 * 1024, '\0');
            // The announced 8589934592 bytes are 8 << 30, sent as 32768 blocks of 256 KiB from one
            // buffer. The flag is checked between blocks so that shutdown need not wait for the
            // rest.
            for (std::uint64_t sent = 0; sent < (8ull << 30) && !stopping_; sent += zeros.size())
                if (!sendAll(fd, zeros)) return;
            break;
        }
        // Points the client from HTTP to a file URL, a change of scheme that a downloader has to
        // decide whether to follow.
        case Fault::RedirectToFile:
            sendAll(fd, responseHead(302, "Found", 0, "Location: file:///etc/passwd\r\n"));
            break;
    }
}

}  // namespace zk::test
