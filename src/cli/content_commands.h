#pragma once
// `zarvik pack` (product sources to the content server's layout) and `zarvik serve`
// (a folder in that layout over HTTP), and the content-folder option of `play` and `demo`.

namespace CLI {
class App;
}

namespace zk {

void addContentCommands(CLI::App& cli);
// The exit code of the content command that ran, or -1 when none of them ran.
int runContentCommands(CLI::App& cli);

}  // namespace zk
