#pragma once
// Asks for the microphone permission on start when it has not been granted; the answer
// arrives later and is not awaited here.

#include "platform/behaviour.h"

namespace zk {

class PermissionRequester : public Behaviour {
public:
    static constexpr const char* kMicrophone = "android.permission.RECORD_AUDIO";

    void onFirstFrame() override;
    static void describe(TypeBuilder<PermissionRequester>& t);
};

}  // namespace zk
