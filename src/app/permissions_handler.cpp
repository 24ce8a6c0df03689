/*
 * Moves the permission panel between its states: hidden at the start, verifying while an answer is
 * awaited, then either replaced by the loading view or shown again with a hint. VerifyPermission
 * only updates the panel; the answer comes in through HandlePermissionResult, which
 * CameraPermissionPrompt calls. The label and the button may be unlinked, but the views and the
 * loading script are used directly.
 */
#include "app/permissions_handler.h"

#include "platform/device.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/services.h"

namespace zk {

void PermissionsHandler::onFirstFrame() {
    permissionView->Hide(false);
    if (_text) _text->text.clear();
}

// The allow button is disabled here to stop repeated presses; only a refusal enables it again.
void PermissionsHandler::VerifyPermission() {
    log("VerifyPermission()");
    if (_text) _text->text = "Verifying camera permission...";
    else logError("PermissionsHandler: link the text label _text in the scene");
    if (_allowButton) _allowButton->interactable = false;
    else logError("PermissionsHandler: link the allow button _allowButton in the scene");
}

void PermissionsHandler::HandlePermissionResult(std::string permissionWasGranted) {
    log("Callback.permissionWasGranted = " + permissionWasGranted);
    // The comparison is exact, so "True" or an empty text takes the refusal path.
    if (permissionWasGranted == "true") {
        if (_text) _text->text = "You can now use the camera";
        log("Camera verified");
        permissionView->Hide(false);
        loadingView->Show(false);
        _loadingScript->LoadARScene();
    } else {
        if (_text) _text->text = "Please enable camera access under: Settings > " + Services::get<Device>()->productName() + " > Camera";
        if (_allowButton) _allowButton->interactable = true;
        permissionView->Show(false);
    }
}

void PermissionsHandler::describe(TypeBuilder<PermissionsHandler>& t) {
    t.field("_allowButton", &PermissionsHandler::_allowButton)
        .field("_text", &PermissionsHandler::_text)
        .field("permissionView", &PermissionsHandler::permissionView)
        .field("loadingView", &PermissionsHandler::loadingView)
        .field("_loadingScript", &PermissionsHandler::_loadingScript)
        .op("VerifyPermission", &PermissionsHandler::VerifyPermission)
        .op("HandlePermissionResult", &PermissionsHandler::HandlePermissionResult);
}

}  // namespace zk
