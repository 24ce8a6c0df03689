#pragma once
// `zarvik panels --out DIR`: printable A4 pages (PNG) of the image targets of the garment's
// data sets, or of the data sets named with --dataset. `zarvik panels --rate`: how well each
// of those targets can be tracked, 0-100, with the reasons.

#include <filesystem>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zk {

struct PanelsOptions {
    std::filesystem::path out;
    std::vector<std::string> dataSets;   // empty: the garment's data sets
    std::filesystem::path dataSetFolder;  // empty: the read-only data's datasets/ folder
    bool rate = false;                    // rate the targets instead of printing pages
};

// 0 when every page was written; 2 for a data set that is not in the folder; 1 when a file
// cannot be read or written. Messages go to standard error, the pages to standard output.
int printPanels(const PanelsOptions& options);
// One line per target on standard output; 2 for a data set that is not in the folder, 1 when
// one cannot be loaded or an image cannot be read.
int ratePanels(const PanelsOptions& options);

void addPanelsCommand(CLI::App& cli);
// The exit code of `panels` when it ran, else -1.
int runPanelsCommand(CLI::App& cli);

}  // namespace zk
