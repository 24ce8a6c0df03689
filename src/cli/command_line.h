#pragma once
// The zarvik executable's command line (command_line.cpp).

namespace zk {

// Parses the arguments and runs the subcommand they name (the interactive host without
// one); returns the process's exit code: 2 for a bad command line.
int runCommandLine(int argc, char** argv);

}  // namespace zk
