/*
 * Fills the message slots from disk when the scene starts and hands them out by number.
 * onFirstFrame first makes the slot list long enough and the folder present, then starts
 * LoadClips, which waits for one file at a time and runs the onClipsLoaded bindings at the end.
 * RecordingDefines::filePath has to be set before that. The recording manager and the lock handler
 * reach the same slots through the static instance.
 */
#include "voice/initialize_sound_clips.h"

#include "platform/files.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "voice/recording_defines.h"

namespace zk {

Ref<InitializeSoundClips> InitializeSoundClips::instance;

void InitializeSoundClips::onCreate() { instance = this; }

void InitializeSoundClips::onFirstFrame() {
    // A slot list shorter than the slot numbers would leave presses and loads without
    // an entry to fill; say so and make room rather than fail later.
    auto needed = static_cast<std::size_t>(std::max(numberOfMessages, 0)) + 1;
    if (recordingItems.size() < needed) {
        logError("InitializeSoundClips: recordingItems has " + std::to_string(recordingItems.size()) +
                 " entries, but numberOfMessages " + std::to_string(numberOfMessages) + " needs " +
                 std::to_string(needed) + " (slots 0 to " + std::to_string(numberOfMessages) + ")");
        recordingItems.resize(needed);
    }
    const std::string& path = RecordingDefines::filePath;
    if (!files::folderExists(path)) {
        std::string error;
        if (!files::createFolder(path, &error)) logError("Cannot create the recordings folder " + path + ": " + error);
    }
    StartRoutine(LoadClips(path));
    if (numberOfMessages == 0) log("Please set the number of messages to record.");
}

// The pointer goes into the vector, so it must not be kept across a resize of recordingItems.
InitializeSoundClips::RecordingItem* InitializeSoundClips::slot(int messageNumber) {
    if (messageNumber < 0 || static_cast<std::size_t>(messageNumber) >= recordingItems.size()) {
        logError("There is no message slot " + std::to_string(messageNumber));
        return nullptr;
    }
    return &recordingItems[static_cast<std::size_t>(messageNumber)];
}

// The path is taken by value, so the coroutine has its own copy across its waits.
Routine InitializeSoundClips::LoadClips(std::string path) {
    for (const auto& entry : files::list(path)) {
        const std::string file = entry.string();
        log(file);
        log(path + "/msg_" + std::to_string(numberOfMessages) + ".wav");
        for (int i = 1; i <= numberOfMessages; ++i) {
            // The whole path must match, so msg_01.wav or a number above numberOfMessages is
            // passed over.
            if (file != path + "/msg_" + std::to_string(i) + ".wav") continue;
            auto request = AudioClipRequest::get("file://" + file);
            co_await request;
            // A file that fails to load is logged and its slot left as it was; the remaining files
            // are still tried.
            if (request->hasError()) {
                log(request->error());
            } else if (RecordingItem* item = slot(i)) {
                auto clip = request->clip();
                clip->loadData();
                item->mainSoundclip = std::move(clip);
            }
        }
    }
    co_await NextFrame{};
    const auto loaded = onClipsLoaded;  // a binding may change the list
    for (const auto& binding : loaded) invokeBinding(binding);
}

// Reports the first binding that fails its check, with its index; an empty string means that all
// passed.
std::string InitializeSoundClips::validateLoaded() const {
    for (std::size_t i = 0; i < onClipsLoaded.size(); ++i)
        if (auto problem = checkBinding(onClipsLoaded[i]); !problem.empty())
            return "onClipsLoaded[" + std::to_string(i) + "]: " + problem;
    return {};
}

void InitializeSoundClips::describe(TypeBuilder<InitializeSoundClips>& t) {
    t.field("numberOfMessages", &InitializeSoundClips::numberOfMessages)
        .field("recordingItems", &InitializeSoundClips::recordingItems)
        .field("onClipsLoaded", &InitializeSoundClips::onClipsLoaded)
        .op("LoadClips", &InitializeSoundClips::LoadClips);
}

}  // namespace zk
