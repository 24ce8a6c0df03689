/*
 * Runs a content server inside the process and points the application at it. forBuild picks what
 * to serve: a packed folder if one exists, else the data folder's products packed into the scratch
 * folder, else the scratch folder as it is. Each of these routes ends in serve, which reads the
 * verifier options from the settings as they stand at that moment and starts the server. Pointing
 * the application comes afterwards, because the address holds the port of the running server. The
 * folder override is shared by the whole process, and RefusingAddress offers the opposite case, an
 * address where connections fail.
 */
#include "cli/embedded_content.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "app/defines.h"
#include "cli/application.h"
#include "content/pack/packer.h"
#include "platform/files/install_layout.h"
#include "platform/settings.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

// Created on first use; returning a reference lets the setter and the readers share the one value.
std::optional<fs::path>& contentDirOverride() {
    static std::optional<fs::path> dir;
    return dir;
}

// True when the folder holds at least one entry.
bool hasEntries(const fs::path& dir) {
    std::error_code ec;
    // On an error the iterator equals the end iterator, so a folder that cannot be read counts as
    // empty.
    return fs::is_directory(dir, ec) && fs::directory_iterator(dir, ec) != fs::directory_iterator();
}

// True when a file under productsDir changed after the build last packed it (its stamp):
// the build's store then lags behind the sources until zk_packed_content is built again.
bool newerThanStamp(const fs::path& productsDir, const fs::path& stamp) {
    std::error_code ec;
    const auto packed = fs::last_write_time(stamp, ec);
    // Without a readable stamp time there is nothing to compare with, so no change is reported.
    if (ec) return false;
    for (fs::recursive_directory_iterator it(productsDir, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code per file: a file whose time cannot be read is passed over and does
        // not end the walk.
        std::error_code fec;
        if (it->is_regular_file(fec) && it->last_write_time(fec) > packed && !fec) return true;
    }
    return false;
}

}  // namespace

ContentServerOptions contentServerOptionsFromSettings() {
    ContentServerOptions options;
    const std::string store = settings().contentStoreAddress;
    std::string verifier = settings().verifierAddress();
    if (!store.empty() && verifier.rfind(store, 0) == 0) {
        std::string rest = verifier.substr(store.size());
        rest = rest.substr(0, rest.find_first_of("?#"));
        if (!rest.empty()) {
            options.verifierPath = "/" + rest;
            options.verifierBody = settings().verifierExpectedBody;
        }
    }
    return options;
}

EmbeddedContent::~EmbeddedContent() = default;

std::unique_ptr<EmbeddedContent> EmbeddedContent::serve(const fs::path& root, std::string* error) {
    std::error_code ec;
    fs::create_directories(root, ec);
    // Checked apart from the creation's error code: a folder that already exists is fine, while a
    // plain file at this path ends here.
    if (!fs::is_directory(root, ec)) {
        if (error) *error = "cannot create the content folder " + root.string();
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<EmbeddedContent> content(new EmbeddedContent);
    content->root_ = root;
    content->server_ = std::make_unique<ContentServer>(root, contentServerOptionsFromSettings());
    if (!content->server_->start()) {
        if (error) *error = "the content server cannot serve " + root.string() + ": " + content->server_->startError();
        return nullptr;
    }
    return content;
}

std::unique_ptr<EmbeddedContent> EmbeddedContent::packAndServe(const fs::path& productsDir, const fs::path& outRoot,
                                                               std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(productsDir, ec)) {
        if (error) *error = "no products folder " + productsDir.string();
        return nullptr;
    }
    pack::PackSummary summary = pack::packAll(productsDir, outRoot);
    if (!summary.ok()) {
        if (error) {
            *error = summary.error;
            // Joins the failures after the general error, if there is one. Two failed products
            // alone give "cannot pack A: ...; cannot pack B: ...".
            for (const auto& product : summary.products)
                if (!product.ok) *error += (error->empty() ? "" : "; ") + ("cannot pack " + product.key + ": " + product.error);
        }
        return nullptr;
    }
    return serve(outRoot, error);
}

fs::path EmbeddedContent::builtContentDir() {
    // The override wins over the environment variable, which wins over the installed folder. An
    // empty variable counts as unset, and an empty path means that no folder was found.
    if (contentDirOverride()) return *contentDirOverride();
    if (const char* env = std::getenv("ZARVIK_CONTENT_DIR"); env && *env) return env;
    return findInstalledFolder("content").value_or(fs::path());
}

void EmbeddedContent::setContentDirOverride(std::optional<fs::path> dir) { contentDirOverride() = std::move(dir); }

std::unique_ptr<EmbeddedContent> EmbeddedContent::forBuild(const fs::path& scratch, std::string* error) {
    const fs::path built = builtContentDir();
    std::error_code ec;
    if (!built.empty() && fs::is_directory(built, ec)) {
        // A build tree's packed store has a stamp beside it; an installed one has none.
        const fs::path stamp = fs::path(built).concat(".stamp");
        // Only a note: the packed folder is still served as it is.
        if (fs::exists(stamp, ec) && newerThanStamp(defaultDataDir() / "products", stamp))
            std::cerr << "note: " << (defaultDataDir() / "products").string() << " changed after it was packed into "
                      << built.string() << "; build the target zk_packed_content to serve the changes" << std::endl;
        return serve(built, error);
    }
    // A folder that was asked for by name has to exist; falling back to other products would hide
    // a mistyped path.
    if (contentDirOverride() || (std::getenv("ZARVIK_CONTENT_DIR") && *std::getenv("ZARVIK_CONTENT_DIR"))) {
        if (error) *error = "the content folder " + built.string() + " does not exist";
        return nullptr;
    }
    const fs::path products = defaultDataDir() / "products";
    if (hasEntries(products)) return packAndServe(products, scratch, error);
    return serve(scratch, error);
}

std::string EmbeddedContent::storeAddress() const { return server_->baseUrl() + "/"; }

void EmbeddedContent::pointApplicationHere() const { pointApplicationAt(storeAddress(), nullptr); }

bool pointApplicationAt(const std::string& storeAddress, std::string* error) {
    std::string why;
    if (!settings().set("contentStoreAddress", storeAddress, &why)) {
        if (error) *error = why;
        return false;
    }
    // Comes after the setting is accepted, since the content URLs in Defines are derived from it;
    // a rejected address returns before this reset.
    Defines::ResetClassValues();
    return true;
}

RefusingAddress::RefusingAddress() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, so the system picks a free one, and getsockname writes the
    // chosen port back into addr.
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Keep the text before closing, as close may change errno. The close is needed here
        // because the destructor does not run for an object whose constructor throws.
        const std::string why = std::strerror(errno);
        ::close(socket_);
        throw std::runtime_error("cannot bind a loopback port: " + why);
    }
    port_ = ntohs(addr.sin_port);
}

RefusingAddress::~RefusingAddress() {
    if (socket_ >= 0) ::close(socket_);
}

std::string RefusingAddress::storeAddress() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

}  // namespace zk
