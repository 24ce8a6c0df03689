/*
 * Ignores both names and returns at once, without calling back.
 */
#include "app/ios_camera_permission.h"

namespace zk {

void iOSCameraPermission::VerifyPermission(const std::string&, const std::string&) {}

}  // namespace zk
