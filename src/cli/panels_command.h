#pragma once
// `zarvik panels --out DIR`: printable A4 pages (PNG) of the image targets of the garment's
// data sets, or of the data sets named with --dataset.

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
};

// 0 when every page was written; 2 for a data set that is not in the folder; 1 when a file
// cannot be read or written. Messages go to standard error, the pages to standard output.
int printPanels(const PanelsOptions& options);

void addPanelsCommand(CLI::App& cli);
// The exit code of `panels` when it ran, else -1.
int runPanelsCommand(CLI::App& cli);

}  // namespace zk
