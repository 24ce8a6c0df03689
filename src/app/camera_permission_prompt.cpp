/*
 * Carries a permission answer from the device to the handler. Ask makes the request and tries to
 * deliver at once; if the state is still open, waiting_ makes onFrame retry each frame until
 * deliver returns true.
 */
#include "app/camera_permission_prompt.h"

#include "platform/device.h"
#include "platform/registry.h"
#include "platform/services.h"

namespace zk {

void CameraPermissionPrompt::Ask() {
    Device* device = Services::get<Device>();
    if (!device) return;
    // A permission already granted is not requested again, so its "true" can reach the handler
    // within this call.
    if (!device->permissions().granted(permission)) device->permissions().request(permission);
    waiting_ = !deliver();
}

void CameraPermissionPrompt::onFrame() {
    if (waiting_) waiting_ = !deliver();
}

bool CameraPermissionPrompt::deliver() {
    Device* device = Services::get<Device>();
    // Returning true ends the waiting, since without a device no answer can come.
    if (!device) return true;
    const PermissionState state = device->permissions().state(permission);
    if (state != PermissionState::Granted && state != PermissionState::Denied) return false;
    if (handler) handler->HandlePermissionResult(state == PermissionState::Granted ? "true" : "false");
    return true;
}

void CameraPermissionPrompt::describe(TypeBuilder<CameraPermissionPrompt>& t) {
    t.field("permission", &CameraPermissionPrompt::permission).field("handler", &CameraPermissionPrompt::handler).op("Ask", &CameraPermissionPrompt::Ask);
}

}  // namespace zk
