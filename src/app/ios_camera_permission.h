#pragma once
// The hook for asking the camera permission natively (where a platform requires it): it
// would call the operation callbackName of the SceneObject sceneObjectName with the answer.
// This platform asks through the permission panel instead, so it does nothing.

#include <string>

namespace zk {

class iOSCameraPermission {
public:
    static void VerifyPermission(const std::string& sceneObjectName, const std::string& callbackName);
};

}  // namespace zk
