#pragma once
// ContentServer: the HTTP file server that stands in for the content store,
// used by `zarvik serve`, by `zarvik play`/`demo` in-process and by the tests.
// Serves the files under one folder (Content-Length, byte ranges, ETag, HEAD)
// and answers the reachability verifier's known address. Runs on its own threads.

#include <filesystem>
#include <memory>
#include <string>

namespace zk {

struct ContentServerOptions {
    std::string host = "127.0.0.1";  // loopback unless told otherwise
    int port = 0;                     // 0 = pick a free port
    std::string verifierPath;         // e.g. "/verify"; empty = none
    std::string verifierBody;
};

class ContentServer {
public:
    explicit ContentServer(std::filesystem::path root, ContentServerOptions options = {});
    ~ContentServer();  // stops
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    // Binds and starts serving; false (with an error logged) when the folder is
    // missing or the address cannot be bound.
    bool start();
    // Why the last start() failed, e.g. "no folder /x" or "port 8080 is in use"; empty after a start.
    const std::string& startError() const;
    void stop();
    int port() const;
    // "http://HOST:PORT" with no "/" at the end.
    std::string baseUrl() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zk
