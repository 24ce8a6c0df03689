#pragma once
// Puts the application together: folders, settings, the PrefStore and the
// other platform services, the registry of every component type, the World
// with the scenes of the build.

#include <filesystem>
#include <memory>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

class PrefStore;

struct AppConfig {
    Folders folders;
    std::filesystem::path dataDir;  // the read-only data (scenes, data sets, products)
    bool realTime = false;          // real-time clock instead of the deterministic one
    double frameTime = 1.0 / 60.0;  // of the deterministic clock
};

// Every component type of the system.
void register_all(TypeRegistry& registry);

// The application's read-only data folder: $ZARVIK_DATA_DIR, else the data/ folder of the source tree.
std::filesystem::path defaultDataDir();

class Application {
public:
    // Throws std::runtime_error with a clear message when the folders or scenes cannot be set up.
    explicit Application(const AppConfig& config);
    ~Application();

    TypeRegistry& registry() { return *registry_; }
    World& world() { return *world_; }
    PrefStore& prefs() { return *prefs_; }
    const AppConfig& config() const { return config_; }

private:
    AppConfig config_;
    std::unique_ptr<TypeRegistry> registry_;
    std::shared_ptr<PrefStore> prefs_;
    std::unique_ptr<World> world_;
};

}  // namespace zk
