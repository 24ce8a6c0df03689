// The zarvik executable's command line: its options and subcommands, parsed and run.
//   zarvik play SCENARIO.json   run a scenario headless and check it
//   zarvik demo                 the main job: the road of a product, end to end
//   zarvik settings             the settings and their current values

#include "cli/command_line.h"

#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/scenario.h"
#include "cli/version.h"

namespace zk {

// Works in a fixed order: declare the options, parse, apply the settings, then run one branch. The
// parser writes straight into the local variables declared here, so they have to stay alive until
// parse returns.
int runCommandLine(int argc, char** argv) {
    CLI::App cli{"Zarvik AR: AR lessons over the printed panels of a teaching garment"};
    // Zero subcommands is allowed and leads to the interactive host at the end; two in one call
    // are a parse error.
    cli.require_subcommand(0, 1);
    cli.set_version_flag("--version", zk::versionLine(), "print the version and the commit it was built from");
    std::vector<std::string> overrides;
    std::string settingsFile;
    cli.add_option("--settings", settingsFile, "a JSON settings file");
    cli.add_option("--set", overrides, "a setting as name=value (repeatable)");

    zk::PlayOptions play;
    // Plain strings that are copied into play only when filled, so an omitted option keeps the
    // default of PlayOptions.
    std::string playData, playLog;
    double frameTime = 0.0;
    auto* playCmd = cli.add_subcommand("play", "run a scenario file against the application, headless");
    playCmd->add_option("scenario", play.scenarioFile, "the scenario file")->required();
    playCmd->add_option("--data-dir", playData, "root of every writable folder of the run");
    playCmd->add_option("--log", playLog, "write every log line as JSON Lines to this file");
    playCmd->add_option("--frame-time", frameTime, "seconds per frame of the deterministic clock (0.0001 to 10)");
    playCmd->add_flag("--quiet", play.quiet, "print only errors");
    playCmd->add_option("--pictures", play.picturesDir, "the folder of the pictures:/ location (default: pictures/ under the data dir)");
    playCmd->add_option("--camera", play.camera, "a camera input (device, video, frames folder, image) in place of the scenario's, tracked for real");
    playCmd->add_option("--intrinsics", play.intrinsics, "camera intrinsics fx,fy,cx,cy or a calibration file");

    zk::DemoOptions demo;
    auto* demoCmd = cli.add_subcommand("demo", "run the whole road of a product against the embedded content server");
    demoCmd->add_option("--data-dir", demo.dataDir, "root of every writable folder of the run (default: a new one)");
    demoCmd->add_flag("--quiet", demo.quiet, "print only the progress and the result");
    demoCmd->add_option("--camera", demo.camera, "a camera input (device, video, frames folder, image) in place of the demo's video");
    demoCmd->add_option("--intrinsics", demo.intrinsics, "camera intrinsics fx,fy,cx,cy or a calibration file");

    auto* settingsCmd = cli.add_subcommand("settings", "print the settings and their current values");

    // Has to come after play and demo are added, because the content commands look both up by name
    // to attach --content-dir, and before the parse.
    zk::addMoreCommands(cli);

    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help and --version; exit prints their text and gives 0. Its
        // various error codes are all folded into 2.
        int code = cli.exit(e);
        return code == 0 ? 0 : 2;
    }

    // Done before any subcommand starts, so each one runs with the file and the overrides already
    // in force.
    if (!zk::applySettings(settingsFile, overrides)) return 2;

    // The count tells an explicit 0 from an omitted option, since both leave frameTime at 0.0. So
    // "--frame-time 0" ends here with 2, while no option at all passes on and keeps the default of
    // PlayOptions.
    if (*playCmd && playCmd->count("--frame-time") > 0 && !zk::isUsableFrameTime(frameTime)) {
        std::cerr << "play: --frame-time " << frameTime << " is not a usable frame time: give seconds per frame from "
                  << zk::kShortestFrameTime << " to " << zk::kLongestFrameTime << std::endl;
        return 2;
    }
    if (*playCmd) {
        if (!playData.empty()) play.dataDir = playData;
        if (!playLog.empty()) play.logFile = playLog;
        if (frameTime > 0.0) play.frameTime = frameTime;
        return zk::runPlayCommand(play);
    }
    if (*demoCmd) return zk::runDemoCommand(demo);
    if (*settingsCmd) return zk::runSettingsCommand();
    // An exit code of 0 must return here as well; only a negative value means that none of these
    // subcommands ran and the host may start.
    if (int code = zk::runMoreCommands(cli); code >= 0) return code;
    return zk::runInteractiveHost();
}

}  // namespace zk
