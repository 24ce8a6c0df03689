#pragma once
// EmbeddedContent: a content store inside the process for `zarvik play` and `zarvik demo`.
// Serves a folder in the content server's layout (ROOT/Zarvik/version1/...) over loopback
// with ContentServer, also answering the reachability verifier's address, and gives the
// content store address that points the application at it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "server/content_server.h"

namespace zk {

class EmbeddedContent {
public:
    ~EmbeddedContent();
    EmbeddedContent(const EmbeddedContent&) = delete;
    EmbeddedContent& operator=(const EmbeddedContent&) = delete;

    // Serves root on a free loopback port. A missing root is created empty (an empty store).
    // Nothing (and *error) when the server cannot start.
    static std::unique_ptr<EmbeddedContent> serve(const std::filesystem::path& root, std::string* error);

    // Packs every product of productsDir into outRoot, then serves outRoot. Nothing (and
    // *error naming the product and the file) when a product cannot be packed.
    static std::unique_ptr<EmbeddedContent> packAndServe(const std::filesystem::path& productsDir,
                                                         const std::filesystem::path& outRoot, std::string* error);

    // The packed product bundles of this build: the folder the build packed data/products
    // into, unless the content-folder override or $ZARVIK_CONTENT_DIR names another one. When
    // that folder does not exist (a binary run away from its build tree), the products of the
    // application's data folder are packed into scratch first.
    static std::unique_ptr<EmbeddedContent> forBuild(const std::filesystem::path& scratch, std::string* error);

    // The folder forBuild serves, and the override of it (from the command line).
    static std::filesystem::path builtContentDir();
    static void setContentDirOverride(std::optional<std::filesystem::path> dir);

    // "http://127.0.0.1:PORT/": the content store address of the settings.
    std::string storeAddress() const;
    const std::filesystem::path& root() const { return root_; }

    // Points the application at this server (pointApplicationAt).
    void pointApplicationHere() const;

private:
    EmbeddedContent() = default;

    std::filesystem::path root_;
    std::unique_ptr<ContentServer> server_;
};

// Sets the settings' content store address and re-derives the content URL values of
// Defines from it; false (and *error) when it is no http(s) address with a host.
bool pointApplicationAt(const std::string& storeAddress, std::string* error);

// Server options that answer the reachability verifier of the settings: when the
// verifier's address lies under the content store address, the server answers the same
// path below its own root with the expected body, so that a store served from a folder
// verifies as the real one does.
ContentServerOptions contentServerOptionsFromSettings();

// An address on loopback where nothing answers: a port held bound but never listening,
// so every connection is refused and no other process can take it while this lives.
class RefusingAddress {
public:
    RefusingAddress();  // throws std::runtime_error when no socket can be bound
    ~RefusingAddress();
    RefusingAddress(const RefusingAddress&) = delete;
    RefusingAddress& operator=(const RefusingAddress&) = delete;
    // "http://127.0.0.1:PORT/"
    std::string storeAddress() const;

private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace zk
