/*
 * Locates the webcam module, loads it with dlopen, checks the entry table it exports and opens
 * devices through that table. find() only works out the path and leaves the rest to load(), which
 * keeps one WebcamModule per path in a map shared by the whole process under a mutex. Failures are
 * not remembered, so a later call tries the file again.
 */
#include "platform/camera/webcam_module_loader.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/files/install_layout.h"

namespace zk {

namespace fs = std::filesystem;

const WebcamModule* WebcamModule::find(std::string* error) {
    const auto file = findModule(webcam_module::kFileName);
    if (!file) {
        if (error) {
            const std::string name = webcam_module::kFileName, folder = kModuleFolder;
            *error = "no webcam support: the webcam module " + name + " is not installed beside the program (nor in " +
                     folder + "/)";
        }
        return nullptr;
    }
    return load(*file, error);
}

const WebcamModule* WebcamModule::load(const fs::path& file, std::string* error) {
    static std::mutex mutex;
    static std::map<fs::path, WebcamModule> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = loaded.find(file); it != loaded.end()) return &it->second;
    auto fail = [&](const std::string& why) -> const WebcamModule* {
        if (error) *error = "no webcam support: the webcam module " + file.string() + " " + why;
        return nullptr;
    };
    // RTLD_NOW resolves the module's symbols here, so a missing one is reported as a load error
    // instead of ending the process at the first call.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return fail(std::string("cannot be loaded (") + (why ? why : "unknown error") + ")");
    }
    using EntryFunction = const webcam_module::Entry* (*)();
    auto entryFunction = reinterpret_cast<EntryFunction>(dlsym(handle, webcam_module::kEntrySymbol));
    const webcam_module::Entry* entry = entryFunction ? entryFunction() : nullptr;
    // The version is compared before anything calls through the table, since another build may lay
    // it out differently.
    if (!entry || entry->version != webcam_module::kVersion || !entry->open) {
        dlclose(handle);
        return fail(entry ? "is of another build of the program" : "is not a webcam module of this program");
    }
    // Never closed: a capture's code lives in the module.
    return &loaded.emplace(file, WebcamModule(entry)).first->second;
}

std::unique_ptr<webcam_module::Capture> WebcamModule::open(const std::string& device) const {
    // The caller owns the capture; deleting it runs the module's destructor through the virtual
    // one.
    return std::unique_ptr<webcam_module::Capture>(entry_->open(device.c_str()));
}

}  // namespace zk
