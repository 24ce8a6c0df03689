#pragma once
// `zarvik serve DIR [--port P]`: serves DIR with ContentServer until SIGINT or
// SIGTERM, after printing the URL. Returns the process exit status.

#include <filesystem>
#include <string>

#include "server/content_server.h"

namespace zk {

// Answers the verifier at kDefaultVerifierPath with kDefaultVerifierBody.
int runServeCommand(const std::filesystem::path& dir, int port, const std::string& host = "127.0.0.1");
// Host, port and the verifier's answer as options gives them.
int runServeCommand(const std::filesystem::path& dir, const ContentServerOptions& options);

}  // namespace zk
