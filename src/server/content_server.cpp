/*
 * Answers HTTP requests with the files of one folder. start() resolves the root, binds the address
 * and gives the listening loop to a thread; from then on the library calls Impl::serve for GET and
 * HEAD requests on its own threads. A request passes the verifier answer, path resolution, the
 * entity tag check and range clamping before the file is streamed, and the first step that settles
 * the reply returns. Handlers read the root and options without a lock, which works because both
 * are set before the thread starts.
 */
#include "server/content_server.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/log.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

// Maps a decoded URL path to a file under root, or nothing when the path is
// malformed, climbs out of root (also through a symbolic link) or names no
// regular file.
std::optional<fs::path> resolveUnder(const fs::path& canonicalRoot, const std::string& urlPath, bool& malformed) {
    malformed = false;
    if (urlPath.find('\0') != std::string::npos) {
        // The flag makes serve() answer 400; the other failures, a link leading outside included,
        // leave it false and end as 404.
        malformed = true;
        return std::nullopt;
    }
    fs::path relative;
    std::stringstream parts(urlPath);
    std::string part;
    while (std::getline(parts, part, '/')) {
        // Empty and "." segments vanish, so "/a//./b.txt" names a/b.txt, while "/" leaves nothing
        // and is not found.
        if (part.empty() || part == ".") continue;
        // Refused even where it would stay inside the root, as in "/a/../b".
        if (part == "..") {
            malformed = true;
            return std::nullopt;
        }
        relative /= part;
    }
    if (relative.empty()) return std::nullopt;
    std::error_code ec;
    // Follows symbolic links and fails on a missing file, so the containment test below sees where
    // the file really lies.
    const fs::path resolved = fs::canonical(canonicalRoot / relative, ec);
    if (ec) return std::nullopt;
    // Compares whole path components, not text: under root /srv/data, /srv/data2/x already differs
    // at data2. This needs a canonical root, which start() stores.
    auto [rootEnd, unused] = std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), resolved.begin(), resolved.end());
    (void)unused;
    if (rootEnd != canonicalRoot.end()) return std::nullopt;
    if (!fs::is_regular_file(resolved, ec)) return std::nullopt;
    return resolved;
}

// The extension is compared with its case, so "a.PNG" gets the generic type at the end.
std::string contentTypeFor(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".json") return "application/json";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".png") return "image/png";
    if (ext == ".mp4") return "video/mp4";
    if (ext == ".wav") return "audio/wav";
    return "application/octet-stream";
}

// Builds the tag from size and modification time in hex, without reading the file: 4096 bytes give
// "1000-...". The quotes belong to the tag, so it compares directly with header values.
std::string etagFor(uintmax_t size, fs::file_time_type modified) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "\"%jx-%llx\"", size,
                  static_cast<unsigned long long>(modified.time_since_epoch().count()));
    return buffer;
}

// Splitting at commas is enough because tags from etagFor contain none. With the tag "10-5", the
// header W/"9-1", "10-5" matches on its second item.
bool etagListMatches(const std::string& header, const std::string& etag) {
    std::stringstream items(header);
    std::string item;
    while (std::getline(items, item, ',')) {
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        if (first == std::string::npos) continue;
        std::string tag = item.substr(first, last - first + 1);
        if (tag == "*") return true;
        if (tag.rfind("W/", 0) == 0) tag = tag.substr(2);  // If-None-Match compares weakly
        if (tag == etag) return true;
    }
    return false;
}

// Clamps the requested ranges to the file; false when none can be served.
bool normaliseRanges(httplib::Ranges& ranges, int64_t size) {
    for (auto& [first, last] : ranges) {
        if (size == 0) return false;
        // For a file of 1000 bytes, a suffix of 200 becomes 800 to 999, and a suffix of 5000
        // becomes the whole file, 0 to 999.
        if (first < 0) {  // suffix: the last N bytes
            if (last <= 0) return false;
            first = std::max<int64_t>(0, size - last);
            last = size - 1;
        } else {
            if (first >= size) return false;
            // A negative end means the range is open: with 1000 bytes, 500 to -1 becomes 500 to
            // 999, as does 500 to 4000.
            if (last < 0 || last >= size) last = size - 1;
            if (last < first) return false;
        }
    }
    return true;
}

}  // namespace

struct ContentServer::Impl {
    fs::path root;
    ContentServerOptions options;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    bool running = false;
    std::string startError;

    void serve(const httplib::Request& req, httplib::Response& res) {
        // Checked before the disk, so this address answers without a file and hides one of the
        // same name.
        if (!options.verifierPath.empty() && req.path == options.verifierPath) {
            res.set_content(options.verifierBody, "text/plain; charset=utf-8");
            return;
        }
        bool malformed = false;
        const auto file = resolveUnder(root, req.path, malformed);
        if (!file) {
            res.status = malformed ? 400 : 404;
            res.set_content(malformed ? "bad path\n" : "not found\n", "text/plain");
            return;
        }
        std::error_code ec;
        const uintmax_t size = fs::file_size(*file, ec);
        const auto modified = fs::last_write_time(*file, ec);
        if (ec) {
            res.status = 404;
            return;
        }
        const std::string etag = etagFor(size, modified);
        res.set_header("ETag", etag);
        res.set_header("Accept-Ranges", "bytes");
        // Comes before the ranges, so a client whose copy is current gets 304 even when it asked
        // for a part.
        if (req.has_header("If-None-Match") && etagListMatches(req.get_header_value("If-None-Match"), etag)) {
            res.status = 304;
            return;
        }
        // The library applies req.ranges to the response but neither clamps them
        // to the file nor rejects those past its end, so that is done here.
        auto& ranges = const_cast<httplib::Ranges&>(req.ranges);
        // A different tag means the client's part belongs to another state of the file; dropping
        // the ranges sends it whole with the normal status.
        if (req.has_header("If-Range") && req.get_header_value("If-Range") != etag) ranges.clear();
        if (!ranges.empty()) {
            if (!normaliseRanges(ranges, static_cast<int64_t>(size))) {
                ranges.clear();
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
            res.status = 206;
        }
        // An empty file must not reach the provider below, which treats a read of zero bytes as a
        // failure.
        if (size == 0) {
            res.set_content("", contentTypeFor(*file));
            return;
        }
        // The deleter also runs for a null pointer, hence its check. The provider's copy of the
        // pointer keeps the file open after serve() returns.
        auto stream = std::shared_ptr<std::FILE>(std::fopen(file->c_str(), "rb"), [](std::FILE* f) {
            if (f) std::fclose(f);
        });
        if (!stream) {
            res.status = 404;
            return;
        }
        res.set_content_provider(
            static_cast<size_t>(size), contentTypeFor(*file),
            [stream](size_t offset, size_t length, httplib::DataSink& sink) {
                static constexpr size_t kChunk = 256 * 1024;
                std::vector<char> buffer(std::min(length, kChunk));
                // Each call sends at most one chunk from an absolute offset, and the library calls
                // again for the rest: 600 KiB go out as 256, 256 and 88. Seeking every time lets
                // it jump between ranges.
                if (std::fseek(stream.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
                const size_t got = std::fread(buffer.data(), 1, buffer.size(), stream.get());
                if (got == 0) return false;  // the file shrank under us: end the connection
                return sink.write(buffer.data(), got);
            });
    }
};

ContentServer::ContentServer(fs::path root, ContentServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->root = std::move(root);
    impl_->options = std::move(options);
}

ContentServer::~ContentServer() { stop(); }

bool ContentServer::start() {
    if (impl_->running) return true;
    impl_->startError.clear();
    std::error_code ec;
    const fs::path canonical = fs::canonical(impl_->root, ec);
    if (ec || !fs::is_directory(canonical)) {
        impl_->startError = ec ? "no folder " + impl_->root.string() + " (" + ec.message() + ")"
                               : impl_->root.string() + " is not a folder";
        logError("Content server: " + impl_->startError);
        return false;
    }
    impl_->root = canonical;
    // An idle kept-alive connection holds up stop() for this long.
    impl_->server.set_keep_alive_timeout(1);
    // The library's default also sets SO_REUSEPORT, which lets a second server
    // share a port that is in use instead of failing; keep only SO_REUSEADDR.
    impl_->server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    impl_->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->serve(req, res); });
    const auto& o = impl_->options;
    // Cleared so that an older error is not taken for the cause of a failed bind; zero afterwards
    // is read as a failed name lookup.
    errno = 0;
    if (o.port == 0) {
        impl_->port = impl_->server.bind_to_any_port(o.host);
    } else {
        impl_->port = impl_->server.bind_to_port(o.host, o.port) ? o.port : -1;
    }
    // Saved at once, since later calls may overwrite errno.
    const int bindErrno = errno;
    if (impl_->port <= 0) {
        std::string why;
        if (bindErrno == EADDRINUSE)
            why = "the port is in use";
        else if (bindErrno == EACCES)
            why = "no permission to use the port";
        else if (bindErrno == EADDRNOTAVAIL)
            why = "no such local address";
        else if (bindErrno == 0)
            why = "the address cannot be resolved";
        else
            why = std::strerror(bindErrno);
        impl_->startError = "cannot listen on " + o.host + ":" + std::to_string(o.port) + ": " + why;
        logError("Content server: " + impl_->startError);
        impl_->port = 0;
        return false;
    }
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // The library's stop() does nothing until its loop runs, so a stop right
    // after start would leave the thread listening for ever: wait for the loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!impl_->server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->running = true;
    return true;
}

// The loop must be told to end before the join, or the join would wait for ever. Repeated calls
// return at the guard, so the destructor can always call this.
void ContentServer::stop() {
    if (!impl_->running) return;
    impl_->server.stop();
    impl_->thread.join();
    impl_->running = false;
}

const std::string& ContentServer::startError() const { return impl_->startError; }

// With port 0 requested, this is the port picked by the bind; it is 0 before a start and after a
// failed bind.
int ContentServer::port() const { return impl_->port; }

std::string ContentServer::baseUrl() const {
    const std::string& host = impl_->options.host;
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "http://" + shown + ":" + std::to_string(impl_->port);
}

}  // namespace zk
