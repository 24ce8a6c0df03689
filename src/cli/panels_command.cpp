/*
 * Implements the `panels` subcommand, which either writes printable pages of image targets or
 * rates how well those targets can be tracked. addPanelsCommand binds the options to one shared
 * PanelsOptions before parsing, and runPanelsCommand reads it afterwards and picks the job. Both
 * jobs choose folder and data sets the same way and check that the sets exist before doing any
 * work. Results go to standard output and problems to standard error.
 */
#include "cli/panels_command.h"

#include <algorithm>
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/application.h"
#include "panels/garment_panels.h"
#include "panels/print_pages.h"
#include "platform/files.h"
#include "platform/tracking.h"
#include "vision/image_file.h"
#include "vision/target_rating.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

// A function-local static, because CLI11 writes through references to these fields at parse time,
// after addPanelsCommand has returned. Registration and execution must see the same object.
PanelsOptions& panelsCommandOptions() {
    static PanelsOptions o;
    return o;
}

}  // namespace

namespace {

// Stops at the first name that is missing and lists the sets the folder does have. The plain-name
// test comes first, so a name that fails it is not joined to the folder path.
bool dataSetsExist(const fs::path& folder, const std::vector<std::string>& sets) {
    for (auto& name : sets)
        if (!files::isPlainFileName(name) || !files::exists(folder / (name + ".json"))) {
            std::string known;
            for (auto& n : DataSet::namesIn(folder)) known += (known.empty() ? "" : ", ") + n;
            std::cerr << "zarvik panels: there is no data set '" << name << "' in " << folder.string()
                      << (known.empty() ? "" : " (there are: " + known + ")") << std::endl;
            return false;
        }
    return true;
}

}  // namespace

// A set that does not load or an image that cannot be read is reported and skipped, and the rest
// is still rated; the exit code is then 1. An unknown set name returns 2 before anything is rated.
int ratePanels(const PanelsOptions& options) {
    const fs::path folder = options.dataSetFolder.empty() ? defaultDataDir() / "datasets" : options.dataSetFolder;
    const std::vector<std::string> sets = options.dataSets.empty() ? panels::garmentDataSets() : options.dataSets;
    if (!dataSetsExist(folder, sets)) return 2;
    int failed = 0;
    for (auto& name : sets) {
        DataSet set;
        if (!set.LoadFrom(folder, name)) {
            std::cerr << "zarvik panels: the data set '" << name << "' cannot be loaded (see the log)" << std::endl;
            failed = 1;
            continue;
        }
        for (auto& target : set.targets()) {
            std::string why;
            const cv::Mat image = vision::readImageFile(target.image, vision::ImageColour::Bgr, &why);
            if (image.empty()) {
                std::cerr << "zarvik panels: cannot read " << target.image.string() << ": " << why << std::endl;
                failed = 1;
                continue;
            }
            const vision::TargetRating r = vision::rateTarget(image);
            // The bounds are inclusive: 70 is good, 69 and 40 are fair, 39 is poor.
            const char* verdict = r.score >= 70 ? "good" : r.score >= 40 ? "fair: may be slow to find" : "poor: may not be found";
            std::cout << name << " / " << target.name << ": " << r.score << "/100 (" << verdict << ")";
            for (auto& reason : r.reasons) std::cout << "; " << reason;
            std::cout << "\n";
        }
    }
    std::cout.flush();
    return failed;
}

// Writing is one call that succeeds or fails as a whole here: on failure its error is printed and
// no page is listed.
int printPanels(const PanelsOptions& options) {
    const fs::path folder = options.dataSetFolder.empty() ? defaultDataDir() / "datasets" : options.dataSetFolder;
    const std::vector<std::string> sets = options.dataSets.empty() ? panels::garmentDataSets() : options.dataSets;
    if (!dataSetsExist(folder, sets)) return 2;
    std::vector<panels::PrintedPage> pages;
    std::string error;
    if (!panels::writePrintPages(folder, sets, options.out, &pages, &error)) {
        std::cerr << "zarvik panels: " << error << std::endl;
        return 1;
    }
    for (auto& page : pages) {
        std::cout << page.file.string() << "  (" << page.dataSet << " / " << page.target << ")\n";
        // A shrunk page is a warning and leaves the exit code at 0.
        if (page.shrunk)
            std::cerr << "zarvik panels: " << page.target << " is larger than an A4 page; its page is shrunk and will "
                      << "not print at the size the tracker expects" << std::endl;
    }
    std::cout << (options.out / panels::kPagesPdfName).string() << "  (all pages at their true size)\n";
    std::cout << pages.size() << " pages written to " << options.out.string() << "; print them at 100 % on A4" << std::endl;
    return 0;
}

void addPanelsCommand(CLI::App& cli) {
    auto& o = panelsCommandOptions();
    auto* cmd = cli.add_subcommand("panels", "write printable A4 pages (PNG, and all of them in one PDF) of the garment's panels, one per image target");
    cmd->add_option("--out", o.out, "the folder the pages are written to (created when missing)");
    cmd->add_option("--dataset", o.dataSets, "a data set to print instead of the garment's (repeatable)");
    cmd->add_flag("--rate", o.rate, "rate each target 0-100 for how well it can be tracked, with the reasons, instead of printing");
}

// Needs addPanelsCommand to have run on the same CLI, since CLI11 throws for a subcommand it does
// not know. The second test is CLI11's own "was it parsed", and -1 tells the caller to look for
// another command.
int runPanelsCommand(CLI::App& cli) {
    auto* cmd = cli.get_subcommand("panels");
    if (!cmd || !*cmd) return -1;
    const PanelsOptions& o = panelsCommandOptions();
    // Checked before --out, because rating writes no files and needs no folder.
    if (o.rate) return ratePanels(o);
    if (o.out.empty()) {
        std::cerr << "zarvik panels: --out DIR is required (or --rate to rate the targets)" << std::endl;
        return 2;
    }
    return printPanels(o);
}

}  // namespace zk
