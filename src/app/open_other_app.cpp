/*
 * Tries to launch a package through the device and falls back to its store page when no launch
 * intent is at hand.
 */
#include "app/open_other_app.h"

#include "app/url_encode.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace zk {

void OpenOtherApp::OpenApp(std::string packageName) {
    Device& device = *Services::get<Device>();
    std::optional<LaunchIntent> intent;
    try {
        intent = device.launchIntentForPackage(packageName);
    } catch (const AppLauncherError& e) {
        // A failed lookup is logged and leaves intent empty, so it ends at the store page just
        // like a package without an intent.
        logError(std::string("getLaunchIntentForPackage failed: ") + e.what());
    }
    if (intent) device.startActivity(*intent);
    else device.openURL(storePage(packageName));
}

// The text goes to openURL unchanged, so it must be a full URL the device can open, not a plain
// name.
void OpenOtherApp::OpenIOSApp(std::string appName) { Services::get<Device>()->openURL(appName); }

std::string OpenOtherApp::storePage(const std::string& packageName) {
    return settings().appStoreAddress + "/store/apps/details?id=" + urlEncode(packageName) + "&hl=en";
}

void OpenOtherApp::describe(TypeBuilder<OpenOtherApp>& t) {
    t.op("OpenApp", &OpenOtherApp::OpenApp).op("OpenIOSApp", &OpenOtherApp::OpenIOSApp);
}

}  // namespace zk
