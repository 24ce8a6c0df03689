/*
 * Runs the application in an SDL window in real time. runHost checks its options, opens video,
 * attaches log sinks, builds the application and loads the first scene. Its loop then passes SDL
 * events to the HostEventMapper, steps the world, brings window, drawn table and title in line
 * with the new state, and sleeps off the rest of the frame. DrawnTable follows the tracker's runs
 * and gives the camera feed a composed picture to fall back on. Cleanup rests on destructors, so
 * the order in which runHost declares its locals matters.
 */
#include "cli/interactive_host.h"
#include "cli/window_orientation.h"

#include <algorithm>
#include <SDL.h>

#include <chrono>
#include <deque>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>

#include "app/permission_requester.h"
#include "cli/application.h"
#include "cli/camera_choice.h"
#include "cli/embedded_content.h"
#include "cli/frame_stats_overlay.h"
#include "cli/host_event_mapper.h"
#include "panels/camera_view.h"
#include "panels/garment_panels.h"
#include "platform/device.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/scene_file.h"
#include "platform/graphics.h"
#include "platform/camera.h"
#include "platform/tracking/tracker_runner.h"
#include "platform/scene_render/render_service.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/tracking.h"

namespace zk {

namespace {

// Integer division makes this 8333 microseconds, which caps the loop at about 120 frames a second.
constexpr auto kShortestFrame = std::chrono::microseconds(1000000 / 120);

// SDL's video subsystem for the life of the host (the window context takes its own count).
class VideoSubsystem {
public:
    // Returns false with a reason in *error, which must not be null. Success needs three things in
    // turn: SDL's video starts, its driver shows windows to someone, and there is at least one
    // display.
    bool open(std::string* error) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            *error = SDL_GetError();
            return false;
        }
        // Set before the two checks below, so that when one of them fails the destructor still
        // gives the subsystem back.
        open_ = true;
        // SDL_GetHint gives null for a hint that is not set, and a string_view cannot be built
        // from null, hence the empty string in its place.
        const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        if (!isWindowDriver(SDL_GetCurrentVideoDriver(), requested ? requested : "")) {
            *error = "SDL found no desktop to open a window on";
            return false;
        }
        if (SDL_GetNumVideoDisplays() < 1) {
            *error = "the video driver reports no display";
            return false;
        }
        return true;
    }
    ~VideoSubsystem() {
        if (open_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

private:
    bool open_ = false;
};

// Keeps a console sink attached to the Logger for its own lifetime. The shared pointer is kept
// because removal needs the same sink that was added.
class ConsoleLog {
public:
    ConsoleLog() : sink_(std::make_shared<ConsoleSink>(true)) { Logger::addSink(sink_); }
    ~ConsoleLog() { Logger::removeSink(sink_); }

private:
    std::shared_ptr<ConsoleSink> sink_;
};

// What the host adds to the tracker's runner: while an AR scene runs, the drawn table with the
// panels that the keys put in view stands in for the camera (it is the picture itself when no
// webcam is used), and the keys start afresh with every AR scene.
class DrawnTable {
public:
    // Called once a frame, after the world has stepped. A run is recognised by its start number
    // and not just by running(), so a run that ended and began again between two calls still goes
    // through begin. When the runner has stopped, the view and what hangs on it are taken down
    // once, because view_ is empty afterwards.
    void update(TrackerRunner& runner, CameraFeed& feed, HostEventMapper& mapper, RenderService* screen) {
        if (runner.running() && runner.starts() != startsSeen_) {
            startsSeen_ = runner.starts();
            begin(runner, feed, mapper, screen);
        } else if (!runner.running() && view_) {
            mapper.resetPanels();
            // The policy holds a plain pointer to the view, so it has to go before the view is
            // destroyed on the next line.
            mapper.setPosePolicy(nullptr);
            view_.reset();
        }
        // Composing draws a whole picture, so it is done again only when the poses differ from
        // those in the picture already shown.
        if (view_ && fallback_ && mapper.panelPoses() != shownPoses_) {
            shownPoses_ = mapper.panelPoses();
            fallback_->show(view_->compose(shownPoses_));
        }
    }

private:
    // Prepares a new AR run: panels reset, a view built at the screen's size, the mapper's pose
    // policy bound to that view, and a first picture handed to the feed as its fallback.
    void begin(TrackerRunner& runner, CameraFeed& feed, HostEventMapper& mapper, RenderService* screen) {
        mapper.resetPanels();
        shownPoses_ = mapper.panelPoses();
        // Without a render service there is no picture size to compose for, so the feed gets no
        // new fallback.
        if (!screen) return;
        const auto* lens = runner.arCamera();
        // Upright the drawn table is seen through the lens's upright field of view, as the scene is.
        const float aspect = static_cast<float>(screen->width()) / static_cast<float>(std::max(screen->height(), 1));
        // The aspect is width over height, with a height of 0 counted as 1 to avoid dividing by
        // zero. A 1280 by 720 screen gives about 1.78, a 720 by 1280 one 0.56. Without a lens 60
        // degrees is used. The view and the camera source must get the same value, or the panels
        // would be drawn through another lens than the source reports.
        const float fov = lens ? lens->verticalFieldOfView(aspect) : 60.0f;
        view_ = std::make_unique<panels::CameraView>(panels::garmentPanels(), defaultDataDir() / "datasets", screen->width(),
                                                     screen->height(), fov);
        for (auto& problem : view_->problems()) std::cerr << "zarvik: panel image of " << problem << std::endl;
        // Captures the view as a plain pointer, which stays valid because update() clears the
        // policy before it drops the view.
        mapper.setPosePolicy([view = view_.get()](std::size_t index, const std::vector<bool>& inView) {
            return view->poseOf(index, inView);
        });
        auto table = std::make_unique<ComposedCameraSource>("the drawn table", fov);
        // The first picture is put in before the feed takes the source over, so the feed does not
        // start with an empty one.
        table->show(view_->compose(shownPoses_));
        // Taken before the move below, after which the unique pointer is empty. update() uses it
        // to show later pictures.
        fallback_ = table.get();
        feed.setFallback(std::move(table));
    }

    int startsSeen_ = 0;
    std::unique_ptr<panels::CameraView> view_;
    ComposedCameraSource* fallback_ = nullptr;  // owned by the camera feed
    // The poses in the picture last composed, against which update() compares the mapper's.
    std::vector<std::optional<TrackablePose>> shownPoses_;
};

// The webcam (or the input given) when there is one; else the drawn table alone.
void chooseCamera(const HostOptions& options) {
    // A camera named in the options wins over the setting. When both are empty, or the winner is
    // "none", no source is opened and the drawn table remains.
    const std::string input = options.camera.empty() ? settings().camera : options.camera;
    if (input.empty() || input == "none") return;
    std::string error;
    CameraChoice choice{input, std::nullopt, true, true};
    // Intrinsics that cannot be parsed do not stop the run: the problem is printed and the camera
    // is opened without them. The error text is cleared so that it cannot leak into the camera
    // message below.
    if (!options.intrinsics.empty()) {
        choice.intrinsics = parseIntrinsics(options.intrinsics, &error);
        if (!choice.intrinsics) {
            std::cerr << "zarvik: " << error << "; the camera uses a 60 degree field of view" << std::endl;
            error.clear();
        }
    }
    if (useCamera(choice, &error)) {
        const std::string what = Services::get<CameraFeed>()->source()->describe();
        // rfind with position 0 is a starts-with test: a description beginning with "webcam" gets
        // the hint about printed pages, one that merely contains the word further on does not.
        std::cout << "Camera: " << what << (what.rfind("webcam", 0) == 0 ? " (hold a printed page of `zarvik panels` to it)" : "")
                  << std::endl;
    } else {
        std::cout << "Camera: " << error << "; the drawn table stands in and the panel keys show the panels" << std::endl;
    }
}

// The names keep the order of garmentPanels(). printHelp numbers its keys in that same order, so
// the key shown for a panel and the mapper's index for it agree; reordering one side alone would
// break this.
std::vector<std::string> panelTargets() {
    std::vector<std::string> names;
    for (auto& p : panels::garmentPanels()) names.push_back(p.target);
    return names;
}

void printHelp() {
    std::cout << "Zarvik AR: the mouse is the finger; Escape or Backspace is the back key; close the window to quit.\n"
              << "These keys show a printed panel to the camera or take it away again:\n";
    std::size_t index = 0;
    for (auto& p : panels::garmentPanels())
        std::cout << "  " << HostEventMapper::panelKeyName(index++) << "  " << p.title << " (" << p.target << ", data set " << p.dataSet << ")\n";
    std::cout << std::flush;
}

}  // namespace

// Examples: "dummy" with nothing requested is false, "dummy" with "x11,dummy" requested is true,
// "x11" is true whatever was requested, and an empty driver name is false.
bool isWindowDriver(std::string_view current, std::string_view requested) {
    // SDL falls back to these when there is no desktop; a window there is seen by no one,
    // so they count only when asked for by name (headless runs and tests).
    for (std::string_view headless : {"offscreen", "dummy", "evdev"})
        if (current == headless) return requested.find(headless) != std::string_view::npos;
    return !current.empty();
}

// Turns the window when the application has turned the screen between portrait and landscape.
static void followOrientation(SDL_Window* window, ScreenOrientation shown) {
    WindowSize current;
    SDL_GetWindowSize(window, &current.width, &current.height);
    // Stays empty when the window's display is unknown or its bounds cannot be read; windowSizeFor
    // then has to choose without a limit.
    std::optional<WindowSize> usable;
    SDL_Rect bounds;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0) usable = WindowSize{bounds.w, bounds.h};
    const WindowSize wanted = windowSizeFor(shown, current, usable);
    // This runs every frame once the window is known, so the size is set only when it differs;
    // otherwise each frame would ask the window system for a resize.
    if (wanted != current) SDL_SetWindowSize(window, wanted.width, wanted.height);
}

// Locals are destroyed in reverse order of declaration, and the run relies on it: the decoration
// is cleared while the overlay and the application still exist, the application goes before the
// content it reads from, the log sinks stay until the application is gone, and SDL's video is
// released last. Keep that order when adding a local.
int runHost(const HostOptions& options) {
    if (!options.scenesFolder.empty()) {
        // The error_code forms of the filesystem calls do not throw, so an unreadable path also
        // ends in the message below. Exit code 2 stands for options that cannot be used, 1 for a
        // start that failed.
        std::error_code ec;
        if (!std::filesystem::is_directory(options.scenesFolder, ec)) {
            std::cerr << "zarvik: --scenes " << options.scenesFolder.string()
                      << (std::filesystem::exists(options.scenesFolder, ec) ? " is not a folder" : ": no such folder") << std::endl;
            return 2;
        }
    }
    VideoSubsystem video;
    std::string error;
    if (!video.open(&error)) {
        std::cerr << "zarvik: no display is available for the window (" << error << ").\n"
                  << "Run it on a desktop (DISPLAY or WAYLAND_DISPLAY set), or use `zarvik demo` or `zarvik play SCENARIO` "
                     "headless."
                  << std::endl;
        return 1;
    }
    ConsoleLog console;
    std::shared_ptr<JsonLinesSink> logFile;
    if (!options.logFile.empty()) {
        try {
            logFile = std::make_shared<JsonLinesSink>(options.logFile.string());
        } catch (const std::exception& e) {
            std::cerr << "zarvik: " << e.what() << std::endl;
            return 2;
        }
        Logger::addSink(logFile);
    }
    // Taken out again however the run ends.
    struct SinkRemover {
        // Empty when no log file was asked for, in which case there is nothing to remove.
        std::shared_ptr<JsonLinesSink> sink;
        ~SinkRemover() {
            if (sink) Logger::removeSink(sink);
        }
    } removeLogFile{logFile};

    AppConfig config;
    config.realTime = true;
    config.dataDir = defaultDataDir();
    // Without a data folder the writable folders are the desktop's usual ones, and just the
    // read-only data and the streaming assets are pointed at the build's data. With one, the
    // writable folders are laid out under it.
    if (options.dataDir.empty()) {
        config.folders = Folders::desktopDefaults();
        config.folders.readOnlyData = config.dataDir;
        config.folders.streamingAssets = config.dataDir / "streaming";
    } else {
        config.folders = Folders::underRoot(options.dataDir, config.dataDir);
    }
    std::unique_ptr<EmbeddedContent> content;  // outlives the application's transfers
    std::unique_ptr<Application> app;
    try {
        app = std::make_unique<Application>(config);
        // Left at its default, the content store is this build's own bundles, served on loopback.
        if (settings().contentStoreAddress == Settings::defaults().contentStoreAddress) {
            // A null result is turned into an exception so that it takes the same way out as the
            // other start-up failures: one message and exit code 1.
            content = EmbeddedContent::forBuild(config.folders.temporaryCache / "content-store", &error);
            if (!content) throw std::runtime_error("the build's content cannot be served: " + error);
            // Done before the first scene is loaded, so that scene already starts with this
            // store's address in place.
            content->pointApplicationHere();
            std::cout << "Content: this build's bundles at " << content->storeAddress()
                      << " (set contentStoreAddress to use another store)" << std::endl;
        }
        if (!options.scenesFolder.empty())
            app->world().setSceneCatalog(
                SceneCatalog::fromFolder(options.scenesFolder, std::make_shared<FolderAssetSource>(options.scenesFolder)));
        // A desktop program has the camera and the microphone without asking: the runtime
        // permission prompts of the phone are answered yes.
        if (auto* device = Services::get<Device>()) {
            for (const char* permission : {"android.permission.CAMERA", PermissionRequester::kMicrophone})
                device->permissions().setAnswer(permission, true);
            // A desktop display stands in landscape: automatic rotation shows landscape.
            device->screen().setDeviceOrientation(ScreenOrientation::LandscapeLeft);
        }
        // Read after the catalog may have been replaced by the --scenes folder, so the first scene
        // is that folder's when one is given.
        auto& build = app->world().sceneCatalog().buildScenes();
        if (build.empty()) throw std::runtime_error("the build has no scenes");
        app->world().loadSceneNow(build.front().name);
    } catch (const std::exception& e) {
        std::cerr << "zarvik: " << e.what() << std::endl;
        return 1;
    }
    printHelp();

    World& world = app->world();
    chooseCamera(options);
    HostEventMapper mapper(panelTargets());
    // F1: frame rate, frame time, the camera's frame rate and the tracked targets. The camera's
    // rate counts the frames its source delivered over the last second.
    FrameStatsOverlay overlay;
    std::deque<std::chrono::steady_clock::time_point> cameraFrames;
    long cameraFramesSeen = 0;
    // n time stamps enclose n - 1 intervals: 31 stamps spread over 1.0 s give 30 frames a second.
    // Fewer than two stamps, or a span of zero, give no rate at all instead of a division by zero.
    overlay.setCameraRate([&cameraFrames]() -> std::optional<double> {
        auto* feed = Services::get<CameraFeed>();
        if (!feed || !feed->hasSource() || cameraFrames.size() < 2) return std::nullopt;
        const double span = std::chrono::duration<double>(cameraFrames.back() - cameraFrames.front()).count();
        return span > 0 ? (cameraFrames.size() - 1) / span : std::optional<double>();
    });
    // The decoration refers to the overlay and the world by reference. This guard is declared
    // after both, so it takes the decoration off the render service before either is gone, on the
    // early return inside the loop as well.
    struct Decorated {
        RenderService* screen;
        ~Decorated() {
            if (screen) screen->setDecoration(nullptr);
        }
    } decorated{Services::get<RenderService>()};
    if (decorated.screen)
        decorated.screen->setDecoration(
            [&overlay, &world](render::FrameDescription& frame, int w, int h) { overlay.decorate(world, w, h, frame); });
    DrawnTable table;
    SDL_Window* window = nullptr;
    std::string title;
    for (long frame = 1;; ++frame) {
        const auto frameStart = std::chrono::steady_clock::now();
        bool open = true;
        SDL_Event event;
        // The queue is emptied before the world steps, so the step sees the input that has arrived
        // so far. A request to close only sets a flag: the events behind it are still handled,
        // then the loop ends without another step.
        while (SDL_PollEvent(&event)) {
            // SDL repeats key-down events while a key is held; skipping the repeats makes one
            // press one toggle.
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F1 && !event.key.repeat) overlay.toggle();
            if (!mapper.handle(event, Input::instance(), Services::get<Tracking>(), &world)) open = false;
        }
        if (!open) break;

        world.step();

        auto* screen = Services::get<RenderService>();
        if (!window) {
            // A problem of the render service ends the run only while no frame has been drawn and
            // no window has been found.
            if (screen && screen->framesDrawn() == 0 && !screen->problem().empty()) {
                std::cerr << "zarvik: the window cannot be opened: " << screen->problem() << std::endl;
                return 1;
            }
            // Null until a GL context is current on this thread, so the question is repeated each
            // frame until there is a window.
            window = SDL_GL_GetCurrentWindow();
        }
        if (window) {
            // Comes before the sizes are read, so the mapper gets the metrics from after a turn.
            // Window and drawable size are passed separately because they differ on high-density
            // displays.
            if (auto* device = Services::get<Device>()) followOrientation(window, device->screen().orientation());
            WindowMetrics m;
            SDL_GetWindowSize(window, &m.windowWidth, &m.windowHeight);
            SDL_GL_GetDrawableSize(window, &m.drawableWidth, &m.drawableHeight);
            mapper.setWindowMetrics(m);
        }
        if (auto* runner = Services::get<TrackerRunner>(); runner && Services::get<CameraFeed>())
            table.update(*runner, *Services::get<CameraFeed>(), mapper, screen);
        // The change in the feed's count is what marks a new camera frame. Stamps older than a
        // second are dropped, but two are kept, so a camera slower than one frame a second still
        // has a rate.
        if (auto* feed = Services::get<CameraFeed>(); feed && feed->framesDelivered() != cameraFramesSeen) {
            cameraFramesSeen = feed->framesDelivered();
            const auto now = std::chrono::steady_clock::now();
            cameraFrames.push_back(now);
            while (cameraFrames.size() > 2 && now - cameraFrames.front() > std::chrono::seconds(1)) cameraFrames.pop_front();
        }
        for (auto& message : mapper.takeMessages()) std::cout << message << std::endl;
        // The title is set only when its text changes, which spares a window system call per
        // frame.
        if (window && mapper.statusLine() != title) {
            title = mapper.statusLine();
            SDL_SetWindowTitle(window, title.c_str());
        }
        // Called ahead of the quit and frame-limit checks, so the last frame is reported too.
        if (options.afterFrame) options.afterFrame(frame, *app);

        if (auto* device = Services::get<Device>(); device && device->quitRequested()) break;
        // Frames count from 1, so a limit of 3 lets frames 1, 2 and 3 run. The default of -1 fails
        // the first test and sets no limit.
        if (options.frames >= 0 && frame >= options.frames) break;
        const auto frameEnd = std::chrono::steady_clock::now();
        // Measured before the sleep, so the overlay gets the time spent working. A frame that took
        // 3000 microseconds sleeps for 5333; one slower than the cap does not sleep.
        const auto spent = frameEnd - frameStart;
        overlay.frameEnded(frameEnd, spent);
        if (spent < kShortestFrame) std::this_thread::sleep_for(kShortestFrame - spent);
    }
    return 0;
}

// CLI11 keeps references to the fields of options and fills them while parsing, so the object must
// outlive the parse.
void addInteractiveHostOptions(CLI::App& cli, HostOptions& options) {
    cli.add_option("--data-dir", options.dataDir, "without a subcommand: root of every writable folder of the window run");
    cli.add_option("--log", options.logFile, "without a subcommand: write every log line of the window run as JSON Lines to this file");
    cli.add_option("--camera", options.camera,
                   "without a subcommand: the camera (auto, a device, a video file, a frames folder, an image, or none "
                   "for the drawn table); default: the camera setting");
    cli.add_option("--intrinsics", options.intrinsics, "without a subcommand: camera intrinsics fx,fy,cx,cy or a calibration file");
    // An empty group name hides an option from the help text. PositiveNumber refuses 0 and below,
    // so "no limit" is reached by leaving the option out.
    cli.add_option("--frames", options.frames, "stop the window run after this many frames")->group("")->check(CLI::PositiveNumber);
    cli.add_option("--scenes", options.scenesFolder, "a folder of scenes with build.json for the window run")->group("");
}

}  // namespace zk
