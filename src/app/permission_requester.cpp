/*
 * Requests the microphone permission once, on the first frame, and skips the request if it is
 * already granted.
 */
#include "app/permission_requester.h"

#include "platform/device.h"
#include "platform/registry.h"
#include "platform/services.h"

namespace zk {

void PermissionRequester::onFirstFrame() {
    Permissions& permissions = Services::get<Device>()->permissions();
    if (!permissions.granted(kMicrophone)) permissions.request(kMicrophone);
}

// There are no fields or operations to expose.
void PermissionRequester::describe(TypeBuilder<PermissionRequester>&) {}

}  // namespace zk
