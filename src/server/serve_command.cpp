/*
 * Runs the content server in the foreground until SIGINT or SIGTERM arrives, returning 0 after a
 * stop, 1 when the server cannot start and 2 for a port out of range.
 */
#include "server/serve_command.h"

#include <pthread.h>
#include <signal.h>

#include <iostream>

#include "platform/reachability.h"
#include "server/content_server.h"

namespace zk {

int runServeCommand(const std::filesystem::path& dir, int port, const std::string& host) {
    ContentServerOptions options;
    options.host = host;
    options.port = port;
    options.verifierPath = kDefaultVerifierPath;
    options.verifierBody = kDefaultVerifierBody;
    return runServeCommand(dir, options);
}

int runServeCommand(const std::filesystem::path& dir, const ContentServerOptions& options) {
    const int port = options.port;
    if (port < 0 || port > 65535) {
        std::cerr << "zarvik serve: port must be between 0 and 65535, not " << port << "\n";
        return 2;
    }
    // Block the stop signals before the server's threads exist, so that they
    // inherit the mask and the signal reaches the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);

    ContentServer server(dir, options);
    if (!server.start()) {
        std::cerr << "zarvik serve: cannot serve " << dir.string() << ": " << server.startError() << "\n";
        // Restored on this way out too, or the caller would stay deaf to both signals.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return 1;
    }
    std::cout << "Serving " << dir.string() << " at " << server.baseUrl() << "/" << std::endl;
    int signal = 0;
    // A signal that arrived during start-up is still pending and ends this wait at once.
    sigwait(&stopSignals, &signal);
    // Stops while the signals are still blocked, so a second one cannot cut the shutdown short.
    server.stop();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::cout << "Stopped" << std::endl;
    return 0;
}

}  // namespace zk
