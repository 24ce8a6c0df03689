/*
 * Finds the media module, checks it and wraps its factories in MediaModule objects. find() prefers
 * an entry set by useLinked() and otherwise looks for the module's file and passes it to load(),
 * which keeps one object for each path. One mutex guards both the linked entry and the table of
 * loaded modules.
 */
#include "platform/video/media_module_loader.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/files/install_layout.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

std::mutex& modulesMutex() {
    static std::mutex mutex;
    return mutex;
}

const media_module::Entry* linkedEntry = nullptr;

}  // namespace

void MediaModule::useLinked(const media_module::Entry* entry) {
    std::lock_guard<std::mutex> lock(modulesMutex());
    linkedEntry = entry;
}

const MediaModule* MediaModule::find(std::string* error) {
    {
        // The lock ends with this block because load() takes the same mutex, which is not
        // recursive.
        std::lock_guard<std::mutex> lock(modulesMutex());
        static MediaModule linked(nullptr);
        if (linkedEntry) {
            linked.entry_ = linkedEntry;
            return &linked;
        }
    }
    const auto file = findModule(media_module::kFileName);
    if (!file) {
        if (error) {
            const std::string name = media_module::kFileName, folder = kModuleFolder;
            *error = "the media module " + name + " is not installed beside the program (nor in " + folder + "/)";
        }
        return nullptr;
    }
    return load(*file, error);
}

// Failures are not remembered, so a later call tries the file again. Map nodes do not move, so a
// returned pointer stays valid as other modules are added.
const MediaModule* MediaModule::load(const fs::path& file, std::string* error) {
    static std::map<fs::path, MediaModule> loaded;
    std::lock_guard<std::mutex> lock(modulesMutex());
    if (auto it = loaded.find(file); it != loaded.end()) return &it->second;
    auto fail = [&](const std::string& why) -> const MediaModule* {
        if (error) *error = "the media module " + file.string() + " " + why;
        return nullptr;
    };
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL
    // keeps the module's symbols out of other libraries' lookups.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return fail(std::string("cannot be loaded (") + (why ? why : "unknown error") + ")");
    }
    using EntryFunction = const media_module::Entry* (*)();
    auto entryFunction = reinterpret_cast<EntryFunction>(dlsym(handle, media_module::kEntrySymbol));
    const media_module::Entry* entry = entryFunction ? entryFunction() : nullptr;
    // The version is compared before the factories are looked at, as another version's entry may
    // be laid out differently.
    if (!entry || entry->version != media_module::kVersion || !entry->openDecoder || !entry->createEncoder) {
        // From here entry may point into unloaded memory, so it is only tested for null.
        dlclose(handle);
        return fail(entry ? "is of another build of the program" : "is not a media module of this program");
    }
    // Never closed: the decoders' and encoders' code lives in the module.
    return &loaded.emplace(file, MediaModule(entry)).first->second;
}

// The module hands back a raw pointer that the caller now owns; a null one stays null, with the
// reason left to *error.
std::unique_ptr<media::DecoderBackend> MediaModule::openDecoder(const std::string& source, media::PixelFormat format,
                                                                const media::MediaDecoder::Options& options,
                                                                std::string* error) const {
    return std::unique_ptr<media::DecoderBackend>(entry_->openDecoder(source, format, options, error));
}

std::unique_ptr<media::EncoderBackend> MediaModule::createEncoder(const fs::path& path,
                                                                  const media::MediaEncoder::Options& options,
                                                                  std::string* error) const {
    return std::unique_ptr<media::EncoderBackend>(entry_->createEncoder(path, options, error));
}

}  // namespace zk
