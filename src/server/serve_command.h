#pragma once
// `zarvik serve DIR [--port P]`: serves DIR with ContentServer until SIGINT or
// SIGTERM, after printing the URL. Returns the process exit status.

#include <filesystem>
#include <string>

namespace zk {

int runServeCommand(const std::filesystem::path& dir, int port, const std::string& host = "127.0.0.1");

}  // namespace zk
