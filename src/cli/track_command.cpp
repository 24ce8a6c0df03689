/*
 * Runs the image tracker over a video, a folder of frames, an image or a camera and writes its
 * results as JSON Lines. addTrackCommand binds the command-line options to one shared
 * TrackOptions, parsing fills it, and runTrackCommand hands it to runTrack, so the parsing must
 * happen between those two calls. runTrack collects the targets of the data sets, opens the input,
 * and then takes each frame from the feed through grey conversion and the tracker to the output.
 */
#include "cli/track_command.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>
#include <opencv2/imgproc.hpp>

#include "cli/application.h"
#include "platform/camera.h"
#include "platform/files.h"
#include "platform/files/install_layout.h"
#include "platform/tracking.h"
#include "vision/image_tracker.h"
#include "vision/track_output.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

// A function-local static, because CLI11 keeps references to the fields bound in addTrackCommand
// and writes to them during parsing; they must outlive that function.
TrackOptions& trackCommandOptions() {
    static TrackOptions o;
    return o;
}

// The first variable that is set and not empty decides: XDG_CACHE_HOME, then HOME, then the
// system's temporary folder. An empty variable counts as unset.
fs::path userCache() {
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return fs::path(x) / "zarvik" / "image-targets";
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".cache" / "zarvik" / "image-targets";
    return fs::temp_directory_path() / "zarvik-image-targets";
}

}  // namespace

// Returns 0 on success, 2 when a data set, the intrinsics or the input cannot be used, and 1 when
// the output cannot be written or the feed loses its source.
int runTrack(const TrackOptions& options) {
    const fs::path folder = options.dataSetFolder.empty() ? defaultDataDir() / "datasets" : options.dataSetFolder;
    const std::vector<std::string> sets = options.dataSets.empty() ? DataSet::namesIn(folder) : options.dataSets;
    if (sets.empty()) {
        std::cerr << "track: no data set in " << folder.string() << std::endl;
        return 2;
    }
    std::vector<vision::TargetSpec> targets;
    for (const auto& name : sets) {
        DataSet set;
        // The name is tested before it is joined to the folder to form a path.
        if (!files::isPlainFileName(name) || !files::exists(folder / (name + ".json"))) {
            std::cerr << "track: no data set " << name << " in " << folder.string() << std::endl;
            return 2;
        }
        if (!set.LoadFrom(folder, name)) {
            std::cerr << "track: the data set " << name << " cannot be read (see the line above)" << std::endl;
            return 2;
        }
        // Targets of all the sets go into one list, in the order the sets were named.
        for (const auto& t : set.targets()) targets.push_back({t.name, t.image, t.width, t.height});
    }

    // Stays empty when no intrinsics were given, and is passed to the feed in that state.
    std::optional<CameraIntrinsics> given;
    if (!options.intrinsics.empty()) {
        std::string error;
        given = parseIntrinsics(options.intrinsics, &error);
        if (!given) {
            std::cerr << "track: " << error << std::endl;
            return 2;
        }
    }
    std::string error;
    auto source = openCameraSource(options.input, false, &error);
    if (!source) {
        std::cerr << "track: " << error << std::endl;
        return 2;
    }

    vision::ImageTracker::Options trackerOptions;
    trackerOptions.cacheDir = options.cacheDir.empty() ? userCache() : options.cacheDir;
    trackerOptions.shippedCacheDir = findInstalledFolder("image-targets").value_or(fs::path());
    // Frame by frame, so that the same input always gives the same lines.
    trackerOptions.backgroundDetection = false;
    vision::ImageTracker tracker(trackerOptions);
    // Not fatal: a target that cannot be added is reported, and the run goes on.
    if (!tracker.addTargets(targets, &error))
        std::cerr << "track: some targets cannot be tracked:\n" << error << std::endl;
    // Without a limit, the number of requested targets serves as one, so that none is held back by
    // it.
    tracker.setMaxSimultaneous(options.maxSimultaneous > 0 ? options.maxSimultaneous : static_cast<int>(targets.size()));

    std::ofstream file;
    if (!options.out.empty()) {
        // Opened before the first frame, so an unwritable path ends the run before any tracking.
        // Existing contents are discarded.
        file.open(options.out, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::cerr << "track: cannot write " << options.out.string() << std::endl;
            return 1;
        }
    }
    std::ostream& out = options.out.empty() ? std::cout : file;

    CameraFeed feed(true);
    feed.setHoldLastFrame(false);
    feed.setSource(std::move(source));
    feed.setIntrinsics(given);
    cv::Mat gray;
    long frame = 0;
    // A negative frame count means no limit.
    for (; options.frames < 0 || frame < options.frames; ++frame) {
        // A camera delivers at its own pace: wait for its next frame.
        bool fresh = false;
        // Waits at most about 5 seconds (500 tries of 10 ms) for one frame, and stops early once
        // the feed has ended or lost its source.
        for (int tries = 0; !fresh && tries < 500; ++tries) {
            fresh = feed.advance(static_cast<double>(frame));
            if (fresh || feed.ended() || !feed.source()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Tested before fresh, so that a lost source is reported as an error and not taken for the
        // end of the input.
        if (!feed.source()) {
            std::cerr << "track: " << feed.lastError() << std::endl;
            return 1;
        }
        if (!fresh) break;  // the end of a video or folder
        const CameraFrame& f = *feed.frame();
        // Wraps the pixels without copying them, which requires tightly packed rows of width * 3
        // bytes. cv::Mat takes a non-const pointer, hence the cast; the pixels are only read.
        const cv::Mat rgb(f.image->height, f.image->width, CV_8UC3, const_cast<std::uint8_t*>(f.image->pixels.data()));
        cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
        const vision::Intrinsics k{f.intrinsics.fx, f.intrinsics.fy, f.intrinsics.cx, f.intrinsics.cy};
        // Time is derived from the frame's index at a nominal 30 frames per second, not from a
        // clock: index 45 is 1.5 s on every run.
        const double t = f.index / 30.0;
        auto result = tracker.process(gray, t, k);
        vision::writeTrackLines(out, frame, t, result);
    }
    // Flushing first brings out errors of writes still held in the buffer, so the test below sees
    // them.
    out.flush();
    if (!out) {
        std::cerr << "track: cannot write " << (options.out.empty() ? "standard output" : options.out.string()) << std::endl;
        return 1;
    }
    return 0;
}

void addTrackCommand(CLI::App& cli) {
    auto& o = trackCommandOptions();
    auto* cmd = cli.add_subcommand("track", "run the image tracker over a video, frames folder, image or camera; JSON Lines out");
    cmd->add_option("input", o.input, "a video file, a folder of numbered PNG/JPEG frames, an image, auto or a camera device")->required();
    cmd->add_option("--dataset", o.dataSets, "a data set whose targets are tracked (repeatable; default: all)");
    cmd->add_option("--datasets", o.dataSetFolder, "the data-set folder (default: the application's)");
    cmd->add_option("--intrinsics", o.intrinsics, "fx,fy,cx,cy in pixels or a calibration file (default: 60 degrees horizontal)");
    cmd->add_option("--out", o.out, "write the lines to this file (default: standard output)");
    cmd->add_option("--frames", o.frames, "stop after this many frames")->check(CLI::PositiveNumber);
    cmd->add_option("--max", o.maxSimultaneous, "at most this many targets at once (default: all)")->check(CLI::PositiveNumber);
    cmd->add_option("--cache", o.cacheDir, "where compiled targets are cached (default: the user's cache folder)");
}

// Returns -1 when the track subcommand was not chosen, which keeps that case apart from the exit
// codes of runTrack.
int runTrackCommand(CLI::App& cli) {
    auto* cmd = cli.get_subcommand("track");
    if (!cmd || !*cmd) return -1;
    return runTrack(trackCommandOptions());
}

}  // namespace zk
