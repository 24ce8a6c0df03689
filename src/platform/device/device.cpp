/*
 * Writes the application's requests to the log first and then passes them to the URL opener or
 * launcher given at construction. The headless and desktop devices differ only in their opener;
 * both look up installed applications in the settings.
 */
#include "platform/device.h"

#include <algorithm>

#include "platform/settings.h"

namespace zk {

Device::Device(std::unique_ptr<UrlOpener> opener, std::unique_ptr<AppLauncher> launcher)
    : opener_(std::move(opener)), launcher_(std::move(launcher)) {}

std::shared_ptr<Device> Device::headless() {
    return std::make_shared<Device>(std::make_unique<RecordOnlyUrlOpener>(), std::make_unique<SettingsAppLauncher>());
}

std::shared_ptr<Device> Device::desktop() {
    return std::make_shared<Device>(std::make_unique<DesktopUrlOpener>(), std::make_unique<SettingsAppLauncher>());
}

void Device::quit() {
    log_.record("quit");
    // Only a flag for the host to poll; nothing here clears it.
    quitRequested_ = true;
}

void Device::openURL(const std::string& url) {
    log_.record("open_url", url);
    // The result is dropped, so the log shows the URL even when opening it failed.
    opener_->open(url);
}

std::optional<LaunchIntent> Device::launchIntentForPackage(const std::string& packageName) {
    // Recorded before the lookup, so a package that is not installed, or a launcher that throws,
    // still leaves its event.
    log_.record("launch_intent", packageName);
    return launcher_->launchIntentForPackage(packageName);
}

void Device::startActivity(const LaunchIntent& intent) {
    log_.record("start_activity", intent.packageName);
    launcher_->startActivity(intent);
}

std::string Device::productName() const { return settings().productName; }

std::optional<LaunchIntent> SettingsAppLauncher::launchIntentForPackage(const std::string& packageName) {
    const auto& installed = settings().installedApps;
    if (std::find(installed.begin(), installed.end(), packageName) == installed.end()) return std::nullopt;
    return LaunchIntent{packageName};
}

}  // namespace zk
