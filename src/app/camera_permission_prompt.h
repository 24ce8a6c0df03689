#pragma once
// The device's camera-permission prompt as the menu uses it: Ask() requests the camera
// permission from the device, and once the device has answered the answer goes to the
// permission panel's handler as the text "true" (granted) or "false" (refused). A request the
// device has not answered yet is watched every frame; a scenario answers the panel directly.

#include <string>

#include "app/permissions_handler.h"
#include "platform/behaviour.h"

namespace zk {

class CameraPermissionPrompt : public Behaviour {
public:
    std::string permission = "android.permission.CAMERA";
    Ref<PermissionsHandler> handler;

    void Ask();

    void onFrame() override;
    static void describe(TypeBuilder<CameraPermissionPrompt>& t);

private:
    // Hands a settled answer to the handler; false while the device has not answered.
    bool deliver();
    bool waiting_ = false;
};

}  // namespace zk
