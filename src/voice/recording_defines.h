#pragma once
// RecordingDefines: fixes the folder that holds the voice-message files
// (persistent data + "/Recordings"); the slot library and the recording
// manager read it when they start.

#include <string>

#include "platform/behaviour.h"

namespace zk {

class RecordingDefines : public Behaviour {
public:
    static std::string filePath;

    void onCreate() override;
    static void describe(TypeBuilder<RecordingDefines>& t);
};

}  // namespace zk
