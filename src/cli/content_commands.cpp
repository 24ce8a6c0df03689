/*
 * Adds the pack and serve subcommands, plus --content-dir on play and demo, and runs the first
 * two. Parsing fills one shared options object, which runPack and runServe read afterwards, so
 * addContentCommands, the parse and runContentCommands must follow in that order on the same
 * CLI::App.
 */
#include "cli/content_commands.h"

#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/application.h"
#include "cli/embedded_content.h"
#include "content/pack/packer.h"
#include "server/serve_command.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

struct ContentCommandOptions {
    std::string products;
    std::string out;
    std::string serveDir;
    int port = 0;
    std::string host = "127.0.0.1";
    std::string contentDir;
};

// The parser keeps references to these fields between adding the options and parsing, so the
// object has to outlive addContentCommands.
ContentCommandOptions& options() {
    static ContentCommandOptions o;
    return o;
}

// True when inner is outer or lies below it.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    // weakly_canonical resolves links and ".." yet accepts a path whose tail does not exist, as an
    // output folder may not before the first pack.
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(inner, ec);
    const fs::path b = fs::weakly_canonical(outer, ec);
    // Compares whole path components, not characters. With outer /d/products, inner
    // /d/products/out uses up all of outer and gives true, while /d/products2 differs at the last
    // component and gives false. Equal paths give true.
    auto [end, unused] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    (void)unused;
    return end == b.end();
}

// Returns 2 for unusable folders, 1 when packing fails and 0 otherwise.
int runPack() {
    const fs::path products = options().products.empty() ? defaultDataDir() / "products" : fs::path(options().products);
    const fs::path out = options().out;
    std::error_code ec;
    if (!fs::is_directory(products, ec)) {
        std::cerr << "zarvik pack: " << products.string() << " is not a folder of product sources" << std::endl;
        return 2;
    }
    // Checked before packAll writes anything, so bundles never land among the sources being read.
    if (isWithin(out, products)) {
        std::cerr << "zarvik pack: the output folder " << out.string() << " must not lie inside the products folder "
                  << products.string() << std::endl;
        return 2;
    }
    const pack::PackSummary summary = pack::packAll(products, out);
    if (!summary.error.empty()) {
        std::cerr << "zarvik pack: " << summary.error << std::endl;
        return 1;
    }
    // An empty products folder counts as success, and the output folder is still created so that
    // it exists after a return of 0.
    if (summary.products.empty()) {
        std::cout << "No products in " << products.string() << ": nothing packed" << std::endl;
        fs::create_directories(out, ec);
        if (ec) {
            std::cerr << "zarvik pack: cannot create " << out.string() << ": " << ec.message() << std::endl;
            return 1;
        }
        return 0;
    }
    // One bad product does not hide the others: with 3 products and 1 failure, two are reported as
    // packed, one as failed, and the exit code is 1.
    int failed = 0;
    for (const auto& product : summary.products) {
        if (!product.ok) {
            ++failed;
            std::cerr << "zarvik pack: cannot pack " << product.key << ": " << product.error << std::endl;
            continue;
        }
        std::cout << "Packed " << product.key << " version " << product.manifest.version << " ("
                  << product.manifest.assets.size() << " assets, hash " << product.manifest.hash << ") to "
                  << product.bundlePath.string() << std::endl;
        for (const auto& video : product.videos) std::cout << "  video " << video.string() << std::endl;
    }
    if (failed) {
        std::cerr << "zarvik pack: " << failed << " of " << summary.products.size()
                  << " products could not be packed; their earlier bundles are left as they were" << std::endl;
        return 1;
    }
    return 0;
}

int runServe() {
    ContentServerOptions server = contentServerOptionsFromSettings();
    server.host = options().host;
    server.port = options().port;
    return runServeCommand(options().serveDir, server);
}

}  // namespace

void addContentCommands(CLI::App& cli) {
    auto& o = options();
    auto* pack = cli.add_subcommand("pack", "pack product sources into content bundles in the content server's layout");
    pack->add_option("--products", o.products, "folder of product sources (default: the data folder's products/)");
    pack->add_option("--out", o.out, "output root; bundles go to OUT/Zarvik/version1/Android/KEY")->required();

    auto* serve = cli.add_subcommand("serve", "serve a folder in the content server's layout over HTTP until stopped");
    serve->add_option("dir", o.serveDir, "the folder to serve")->required();
    serve->add_option("--port", o.port, "port to listen on (default: a free one)");
    serve->add_option("--host", o.host, "address to listen on (default: loopback only)");

    // Where `play` and `demo` find the packed product bundles of the embedded content server.
    for (const char* name : {"play", "demo"}) {
        // get_subcommand throws when the name is unknown; catching it lets this run on an app that
        // lacks play or demo. The callback hands the folder to EmbeddedContent during parsing,
        // before the command itself runs.
        try {
            cli.get_subcommand(name)
                ->add_option("--content-dir", o.contentDir,
                             "packed product bundles to serve (default: those of this build; env ZARVIK_CONTENT_DIR)")
                ->each([](const std::string& dir) { EmbeddedContent::setContentDirOverride(fs::path(dir)); });
        } catch (const CLI::OptionNotFound&) {
        }
    }
}

// Both lookups throw if addContentCommands has not been called on this app. A subcommand converts
// to true once it was parsed; -1 says neither was.
int runContentCommands(CLI::App& cli) {
    if (*cli.get_subcommand("pack")) return runPack();
    if (*cli.get_subcommand("serve")) return runServe();
    return -1;
}

}  // namespace zk
