#include "cli/application.h"

#include <cstdlib>
#include <stdexcept>

#include "app/defines.h"
#include "app/register.h"
#include "ar/register.h"
#include "lessons/register.h"
#include "platform/animation.h"
#include "platform/audio_source.h"
#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/main_thread.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/reachability.h"
#include "platform/reachability_verifier.h"
#include "platform/services.h"
#include "platform/tracking.h"
#include "platform/ui.h"
#include "ui/register.h"

namespace zk {

void register_all(TypeRegistry& r) {
    register_ui(r);
    register_app(r);
    register_reachability(r);
    register_tracking(r);
    register_ar(r);
    register_animation(r);
    register_physics(r);
    register_graphics(r);
    register_audio_source(r);
    register_uihelpers(r);
    register_lessons(r);
}

std::filesystem::path defaultDataDir() {
    if (const char* env = std::getenv("ZARVIK_DATA_DIR"); env && *env) return env;
    return std::filesystem::path(ZARVIK_SOURCE_DIR) / "data";
}

Application::Application(const AppConfig& config) : config_(config) {
    std::string error;
    if (!config_.folders.createWritable(&error)) throw std::runtime_error("cannot create the data folders: " + error);
    setFolders(config_.folders);
    prefs_ = std::shared_ptr<PrefStore>(PrefStore::open(config_.folders.persistentData));
    if (!prefs_) throw std::runtime_error("cannot open the preference store in " + config_.folders.persistentData.string());
    Services::set<PrefStore>(prefs_);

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
    installPhysics(*world_);
    // The scripted tracker: scenarios and tests report statuses and poses through it.
    Services::set<Tracking>(std::make_shared<Tracking>(*world_));
    installAudioOutput(*world_);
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
