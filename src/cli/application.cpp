#include "cli/application.h"

#include <cstdlib>
#include <stdexcept>

#include "app/defines.h"
#include "app/register.h"
#include "lessons/register.h"
#include "media/register.h"
#include "ar/register.h"
#include "content/register.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/audio_source.h"
#include "platform/gallery/gallery_picker.h"
#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/main_thread.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/reachability.h"
#include "platform/reachability_verifier.h"
#include "platform/scene_render/render_service.h"
#include "platform/video/full_screen_movie.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/camera.h"
#include "platform/tracking.h"
#include "platform/tracking/tracker_runner.h"
#include "platform/ui.h"
#include "platform/video.h"
#include "ui/register.h"
#include "voice/register.h"
#include "voice/wav_writer.h"

namespace zk {

void register_all(TypeRegistry& r) {
    register_ui(r);
    register_app(r);
    register_reachability(r);
    register_tracking(r);
    register_ar(r);
    register_video(r);
    register_content(r);
    register_animation(r);
    register_physics(r);
    register_graphics(r);
    register_audio_source(r);
    register_uihelpers(r);
    register_lessons(r);
    register_voice(r);
    register_media(r);
}

std::filesystem::path defaultDataDir() { return readOnlyDataFolder(); }

Application::Application(const AppConfig& config) : config_(config) {
    std::string error;
    if (!config_.folders.createWritable(&error)) throw std::runtime_error("cannot create the data folders: " + error);
    setFolders(config_.folders);
    // Temporary files of a run that was killed before it could rename or remove them.
    for (const auto& folder : {config_.folders.persistentData, config_.folders.temporaryCache})
        for (const auto& stale : files::removeStaleTemporaries(folder)) log("Removed the stale temporary file " + stale.string());
    prefs_ = std::shared_ptr<PrefStore>(PrefStore::open(config_.folders.persistentData));
    if (!prefs_) throw std::runtime_error("cannot open the preference store in " + config_.folders.persistentData.string());
    Services::set<PrefStore>(prefs_);
    // Only the interactive host hands URLs to the desktop; other runs record them.
    Services::set<Device>(config_.realTime ? Device::desktop() : Device::headless());

    // The device report: from the network interfaces unless the setting forces one
    // (a scenario's network start key replaces it with its own).
    Services::set<DeviceReachability>(makeDeviceReachability(reachabilityFromWord(settings().forcedReachability)));

    registry_ = std::make_unique<TypeRegistry>();
    register_all(*registry_);
    std::unique_ptr<Clock> clock;
    if (config_.realTime) clock = std::make_unique<RealTimeClock>();
    else clock = std::make_unique<DeterministicClock>(config_.frameTime);
    world_ = std::make_unique<World>(*registry_, std::move(clock));
    Input::instance().reset();
    world_->addFrameStartListener([] { Input::instance().beginFrame(); });
    // Reads the frame's input before anything else does: a movie over the view takes it all.
    auto movie = FullScreenMovie::install(*world_);
    // A desktop user picks from the gallery in a list over the view; other runs take the
    // answers their scenario or test sets.
    auto picker = GalleryPicker::install(*world_);
    Services::set<GalleryPicker>(picker);
    if (config_.realTime)
        gallery().setPicker([weak = std::weak_ptr<GalleryPicker>(picker)](const GalleryPickRequest& request,
                                                                          Gallery::PickCallback callback) {
            if (auto p = weak.lock()) p->open(request, std::move(callback), gallery().root());
        });
    installPhysics(*world_);
    // The tracker: started for every AR scene by its runner, which feeds it the camera's frames
    // when a camera and recognition are chosen; scenarios and the host's keys also report
    // statuses and poses through it directly.
    auto tracking = std::make_shared<Tracking>(*world_);
    Services::set<Tracking>(tracking);
    auto camera = std::make_shared<CameraFeed>(!config_.realTime);
    Services::set<CameraFeed>(camera);
    auto runner = std::make_shared<TrackerRunner>(*world_, *tracking, camera.get());
    Services::set<TrackerRunner>(runner);
    // Scenarios and tests hear nothing and record from a virtual microphone (a scenario's
    // start keys may replace it); the interactive host uses the sound devices unless the
    // settings ask for the virtual ones.
    const bool audioDevices = config_.realTime && settings().audioBackend != "virtual";
    Services::set<AudioOutput>(std::shared_ptr<AudioOutput>(createAudioOutput(audioDevices)));
    installAudioOutput(*world_, audioDevices);
    Services::set<Microphone>(std::shared_ptr<Microphone>(createMicrophone(audioDevices)));
    world_->addFrameStartListener([w = world_.get()] {
        if (auto* mic = Services::get<Microphone>()) mic->advance(w->time().deltaTime);
    });
    // The screen: the interactive host's window, else offscreen at 1280x720 (a scenario's
    // "screen" start key changes it); offscreen frames are drawn only when their pixels are asked for.
    auto screen = std::make_shared<RenderService>(config_.realTime ? RenderService::Target::Window : RenderService::Target::Offscreen,
                                                  1280, 720);
    screen->attach(*world_);
    screen->setCameraFrames([weak = std::weak_ptr<TrackerRunner>(runner)]() -> const CameraFrame* {
        auto r = weak.lock();
        return r ? r->shownFrame() : nullptr;
    });
    screen->addOverlay([weak = std::weak_ptr<FullScreenMovie>(movie)](int w, int h) {
        auto m = weak.lock();
        return m ? m->overlay(w, h) : std::nullopt;
    });
    screen->addOverlay([weak = std::weak_ptr<GalleryPicker>(picker)](int w, int h) {
        auto p = weak.lock();
        return p ? p->overlay(w, h) : std::nullopt;
    });
    Services::set<RenderService>(screen);
    SaveWavAudio::setPersistentDataPath(config_.folders.persistentData.string());
    Defines::ResetClassValues();

    auto scenes = config_.dataDir / "scenes";
    auto assets = std::make_shared<FolderAssetSource>(config_.dataDir);
    world_->setSceneCatalog(SceneCatalog::fromFolder(scenes, assets));
}

Application::~Application() {
    world_.reset();
    MainThreadQueue::instance().clear();
    Services::clear();
}

}  // namespace zk
