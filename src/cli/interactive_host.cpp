#include "cli/interactive_host.h"
#include "cli/window_orientation.h"

#include <SDL.h>

#include <chrono>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>

#include "app/permission_requester.h"
#include "cli/application.h"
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
#include "platform/scene_render/camera_image_source.h"
#include "platform/scene_render/render_service.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/tracking.h"

namespace zk {

namespace {

constexpr auto kShortestFrame = std::chrono::microseconds(1000000 / 120);

// SDL's video subsystem for the life of the host (the window context takes its own count).
class VideoSubsystem {
public:
    bool open(std::string* error) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            *error = SDL_GetError();
            return false;
        }
        open_ = true;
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

class ConsoleLog {
public:
    ConsoleLog() : sink_(std::make_shared<ConsoleSink>(true)) { Logger::addSink(sink_); }
    ~ConsoleLog() { Logger::removeSink(sink_); }

private:
    std::shared_ptr<ConsoleSink> sink_;
};

// The host is the tracker's backend: the tracker starts (with its target tracker running) once
// the SDK is initialised and an AR camera with the tracker's main behaviour is in the scene,
// and stops, dropping its data sets, when that camera goes with its scene. While it runs, the
// camera image is the made-up view of the table with the panels in view.
class TrackerStarter {
public:
    void update(World& world, Tracking& tracking, HostEventMapper& mapper, RenderService* screen) {
        auto* camera = world.findObjectOfType<TrackerBehaviour>(true);
        if (!(startedFor_ && startedFor_ == camera)) {
            if (started_) stop(tracking, mapper, screen);
            if (camera && tracking.IsInitialized()) start(*camera, tracking, mapper, screen);
        }
        if (started_ && camera_ && screen && mapper.panelPoses() != shownPoses_) {
            shownPoses_ = mapper.panelPoses();
            camera_->show(view_->compose(shownPoses_));
        }
    }

private:
    void start(TrackerBehaviour& camera, Tracking& tracking, HostEventMapper& mapper, RenderService* screen) {
        startedFor_ = &camera;
        started_ = true;
        if (screen) {
            const auto* lens = camera.sceneObject().getComponent<Camera>();
            view_ = std::make_unique<panels::CameraView>(panels::garmentPanels(), defaultDataDir() / "datasets", screen->width(),
                                                     screen->height(), lens ? lens->fieldOfView : 60.0f);
            for (auto& problem : view_->problems()) std::cerr << "zarvik: panel image of " << problem << std::endl;
            mapper.setPosePolicy([view = view_.get()](std::size_t index, const std::vector<bool>& inView) {
                return view->poseOf(index, inView);
            });
            shownPoses_ = mapper.panelPoses();
            auto still = CameraImageSource::still(view_->compose(shownPoses_));
            camera_ = still.get();
            screen->setCameraImage(std::shared_ptr<CameraImageSource>(std::move(still)));
        }
        tracking.GetObjectTracker().Start();
        tracking.raiseTrackerStarted();
    }
    void stop(Tracking& tracking, HostEventMapper& mapper, RenderService* screen) {
        auto& objects = tracking.GetObjectTracker();
        objects.Stop();
        for (auto& set : objects.GetActiveDataSets()) objects.DeactivateDataSet(set);
        mapper.resetPanels();
        mapper.setPosePolicy(nullptr);
        if (screen) screen->setCameraImage(nullptr);
        camera_ = nullptr;
        view_.reset();
        started_ = false;
        startedFor_.reset();
    }

    Ref<TrackerBehaviour> startedFor_;
    bool started_ = false;
    std::unique_ptr<panels::CameraView> view_;
    CameraImageSource* camera_ = nullptr;  // owned by the render service while the tracker runs
    std::vector<std::optional<TrackablePose>> shownPoses_;
};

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
    std::optional<WindowSize> usable;
    SDL_Rect bounds;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0) usable = WindowSize{bounds.w, bounds.h};
    const WindowSize wanted = windowSizeFor(shown, current, usable);
    if (wanted != current) SDL_SetWindowSize(window, wanted.width, wanted.height);
}

int runHost(const HostOptions& options) {
    if (!options.scenesFolder.empty()) {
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
        std::shared_ptr<JsonLinesSink> sink;
        ~SinkRemover() {
            if (sink) Logger::removeSink(sink);
        }
    } removeLogFile{logFile};

    AppConfig config;
    config.realTime = true;
    config.dataDir = defaultDataDir();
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
            content = EmbeddedContent::forBuild(config.folders.temporaryCache / "content-store", &error);
            if (!content) throw std::runtime_error("the build's content cannot be served: " + error);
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
        auto& build = app->world().sceneCatalog().buildScenes();
        if (build.empty()) throw std::runtime_error("the build has no scenes");
        app->world().loadSceneNow(build.front().name);
    } catch (const std::exception& e) {
        std::cerr << "zarvik: " << e.what() << std::endl;
        return 1;
    }
    printHelp();

    World& world = app->world();
    HostEventMapper mapper(panelTargets());
    // F1: frame rate, frame time, the camera's frame rate and the tracked targets. There is
    // no camera in the host yet: its frame rate is given to setCameraRate once there is one.
    FrameStatsOverlay overlay;
    struct Decorated {
        RenderService* screen;
        ~Decorated() {
            if (screen) screen->setDecoration(nullptr);
        }
    } decorated{Services::get<RenderService>()};
    if (decorated.screen)
        decorated.screen->setDecoration(
            [&overlay, &world](render::FrameDescription& frame, int w, int h) { overlay.decorate(world, w, h, frame); });
    TrackerStarter starter;
    SDL_Window* window = nullptr;
    std::string title;
    for (long frame = 1;; ++frame) {
        const auto frameStart = std::chrono::steady_clock::now();
        bool open = true;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F1 && !event.key.repeat) overlay.toggle();
            if (!mapper.handle(event, Input::instance(), Services::get<Tracking>(), &world)) open = false;
        }
        if (!open) break;

        world.step();

        auto* screen = Services::get<RenderService>();
        if (!window) {
            if (screen && screen->framesDrawn() == 0 && !screen->problem().empty()) {
                std::cerr << "zarvik: the window cannot be opened: " << screen->problem() << std::endl;
                return 1;
            }
            window = SDL_GL_GetCurrentWindow();
        }
        if (window) {
            if (auto* device = Services::get<Device>()) followOrientation(window, device->screen().orientation());
            WindowMetrics m;
            SDL_GetWindowSize(window, &m.windowWidth, &m.windowHeight);
            SDL_GL_GetDrawableSize(window, &m.drawableWidth, &m.drawableHeight);
            mapper.setWindowMetrics(m);
        }
        if (auto* tracking = Services::get<Tracking>()) starter.update(world, *tracking, mapper, screen);
        for (auto& message : mapper.takeMessages()) std::cout << message << std::endl;
        if (window && mapper.statusLine() != title) {
            title = mapper.statusLine();
            SDL_SetWindowTitle(window, title.c_str());
        }
        if (options.afterFrame) options.afterFrame(frame, *app);

        if (auto* device = Services::get<Device>(); device && device->quitRequested()) break;
        if (options.frames >= 0 && frame >= options.frames) break;
        const auto frameEnd = std::chrono::steady_clock::now();
        const auto spent = frameEnd - frameStart;
        overlay.frameEnded(frameEnd, spent);
        if (spent < kShortestFrame) std::this_thread::sleep_for(kShortestFrame - spent);
    }
    return 0;
}

void addInteractiveHostOptions(CLI::App& cli, HostOptions& options) {
    cli.add_option("--data-dir", options.dataDir, "without a subcommand: root of every writable folder of the window run");
    cli.add_option("--log", options.logFile, "without a subcommand: write every log line of the window run as JSON Lines to this file");
    cli.add_option("--frames", options.frames, "stop the window run after this many frames")->group("")->check(CLI::PositiveNumber);
    cli.add_option("--scenes", options.scenesFolder, "a folder of scenes with build.json for the window run")->group("");
}

}  // namespace zk
