/*
 * Builds the recordings path in onCreate and shares it as a static string, so code that reads it
 * must run later.
 */
#include "voice/recording_defines.h"

#include "platform/files.h"
#include "platform/registry.h"

namespace zk {

std::string RecordingDefines::filePath;

void RecordingDefines::onCreate() { filePath = (folders().persistentData / "Recordings").string(); }

void RecordingDefines::describe(TypeBuilder<RecordingDefines>& t) {
    t.property<std::string>("filePath", [](const RecordingDefines&) { return filePath; }, nullptr);
}

}  // namespace zk
