#pragma once
// The subcommands of the zarvik executable.

#include <filesystem>
#include <string>
#include <vector>

#include "cli/scenario.h"

namespace CLI {
class App;
}

namespace zk {

struct DemoOptions {
    std::filesystem::path dataDir;
    bool quiet = false;
    std::string camera;  // in place of the demo's generated camera video
    std::string intrinsics;
};

// Applies the settings file and the name=value overrides; prints the error and returns false on bad input.
bool applySettings(const std::string& settingsFile, const std::vector<std::string>& overrides);
int runDemoCommand(const DemoOptions& options);
int runSettingsCommand();
int runInteractiveHost();

// Subcommands of the platform kinds (serve, pack, panels): added and run here.
void addMoreCommands(CLI::App& cli);
// The exit code of the subcommand that ran, or -1 when none of these ran.
int runMoreCommands(CLI::App& cli);

}  // namespace zk
