/*
 * Applies the settings and passes the remaining subcommands on to their own modules. The host's
 * options are filled through addMoreCommands during parsing and read later by runInteractiveHost,
 * so both use one shared object.
 */
#include "cli/commands.h"

#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/application.h"
#include "cli/interactive_host.h"
#include "cli/panels_command.h"
#include "cli/track_command.h"
#include "cli/content_commands.h"
#include "platform/settings.h"

namespace zk {

bool applySettings(const std::string& settingsFile, const std::vector<std::string>& overrides) {
    std::string error;
    if (!settingsFile.empty() && !settings().loadFile(settingsFile, &error)) {
        std::cerr << "settings: " << error << std::endl;
        return false;
    }
    // Comes second so that a name=value wins over the same name in the file. If it fails, the
    // file's values have already been loaded.
    if (!overrides.empty() && !settings().applyOverrides(overrides, &error)) {
        std::cerr << "settings: " << error << std::endl;
        return false;
    }
    return true;
}

int runSettingsCommand() {
    std::cout << settings().describe();
    return 0;
}

static HostOptions& hostOptions() {
    static HostOptions options;
    return options;
}

int runInteractiveHost() { return runHost(hostOptions()); }

void addMoreCommands(CLI::App& cli) {
    addContentCommands(cli);
    addPanelsCommand(cli);
    addTrackCommand(cli);
    addInteractiveHostOptions(cli, hostOptions());
}
int runMoreCommands(CLI::App& cli) {
    // The first group that reports 0 or more ends the search; a negative code hands over to the
    // next.
    if (int code = runContentCommands(cli); code >= 0) return code;
    if (int code = runPanelsCommand(cli); code >= 0) return code;
    if (int code = runTrackCommand(cli); code >= 0) return code;
    return -1;
}

}  // namespace zk
