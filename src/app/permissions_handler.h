#pragma once
// The camera-permission panel: asks again from its allow button, and on the answer either
// leads into the AR scene or stays with a hint where the camera can be allowed.

#include <string>

#include "app/loading_screen.h"
#include "platform/behaviour.h"
#include "platform/ui.h"

namespace zk {

class PermissionsHandler : public Behaviour {
public:
    Ref<Button> _allowButton;
    Ref<Text> _text;
    Ref<View> permissionView;
    Ref<View> loadingView;
    Ref<LoadingScreen> _loadingScript;

    void VerifyPermission();
    // Only the exact text "true" grants.
    void HandlePermissionResult(std::string permissionWasGranted);

    void onFirstFrame() override;
    static void describe(TypeBuilder<PermissionsHandler>& t);
};

}  // namespace zk
