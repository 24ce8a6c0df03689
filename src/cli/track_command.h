#pragma once
// `zarvik track INPUT`: the image tracker over a video, a frames folder, an image or a camera,
// writing one JSON Line per frame and one per target reported in it (docs/tracking.md).

#include <filesystem>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zk {

struct TrackOptions {
    std::string input;                    // as the camera takes it
    std::vector<std::string> dataSets;    // empty: every data set of the folder
    std::filesystem::path dataSetFolder;  // empty: the read-only data's datasets/ folder
    std::string intrinsics;               // fx,fy,cx,cy or a calibration file; empty: 60 degrees
    std::filesystem::path out;            // empty: standard output
    long frames = -1;                     // stop after this many frames (a camera runs until then)
    int maxSimultaneous = 0;              // 0: every target may be reported at once
    std::filesystem::path cacheDir;       // empty: the user's cache folder
};

// 0 when every frame was tracked; 2 for bad arguments (unknown data set, bad intrinsics,
// an input that cannot be opened); 1 when the input fails midway or the output cannot be written.
int runTrack(const TrackOptions& options);

void addTrackCommand(CLI::App& cli);
// The exit code of `track` when it ran, else -1.
int runTrackCommand(CLI::App& cli);

}  // namespace zk
