#pragma once
// The interactive host (`zarvik` with no subcommand): the application in a window on the
// real-time clock, with the sound devices where there are any, the mouse as the finger and
// the keyboard standing in for the camera: number keys make the garment's panels found or
// lost through the scripted tracker.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace zk {

class Application;

struct HostOptions {
    long frames = -1;                    // stop after this many frames; -1 runs until the window closes
    std::filesystem::path dataDir;       // root of every writable folder; empty: the desktop's folders
    std::filesystem::path scenesFolder;  // a folder with build.json; empty: the read-only data's scenes
    std::filesystem::path logFile;       // every log line as JSON Lines as well; empty: none
    // The camera input (empty: the `camera` setting; "none": the drawn table) and its intrinsics.
    std::string camera;
    std::string intrinsics;
    // Called after every frame with its number (from 1); tests use it to feed and look.
    std::function<void(long frame, Application& app)> afterFrame;
};

// 0 when the window was closed or the application quit; 1 with a message on standard error
// when there is no display, the window cannot be made or the first scene does not load.
int runHost(const HostOptions& options);

// Whether SDL's video driver shows a window to someone: a desktop driver, or one of SDL's
// headless fallbacks (offscreen, dummy) only when SDL_VIDEODRIVER asked for it by name.
bool isWindowDriver(std::string_view currentDriver, std::string_view requestedDrivers);

// The host's options on the top-level command line (--data-dir, --log; --frames and --scenes
// for tests).
void addInteractiveHostOptions(CLI::App& cli, HostOptions& options);

}  // namespace zk
