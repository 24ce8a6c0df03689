#pragma once
// Device services: the screen's orientation and auto-rotation, quitting, opening a URL,
// launching another installed application, runtime permissions and the product name.
// Every request the application makes of the device is recorded in the DeviceLog, which
// tests and scenarios read; the backends behind it decide what really happens.

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

enum class ScreenOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, AutoRotation };

// "portrait", "portrait_upside_down", "landscape_left", "landscape_right", "auto_rotation".
std::string_view orientationName(ScreenOrientation orientation);
std::optional<ScreenOrientation> orientationFromName(std::string_view name);

// One request made of the device: a kind ("orientation", "autorotate", "quit", "open_url",
// "launch_intent", "start_activity", "permission_request") and its value.
struct DeviceEvent {
    std::string kind;
    std::string value;
};

// What the application asked of the device, in order.
class DeviceLog {
public:
    void record(std::string kind, std::string value = {});
    const std::vector<DeviceEvent>& events() const { return events_; }
    // The values of every event of one kind, in order.
    std::vector<std::string> values(std::string_view kind) const;
    std::size_t count(std::string_view kind) const;

private:
    std::vector<DeviceEvent> events_;
};

// The screen's orientation and the orientations automatic rotation may turn to. Under
// automatic rotation the screen follows the way the device is held, where that is allowed.
class DeviceScreen {
public:
    explicit DeviceScreen(DeviceLog& log) : log_(log) {}

    // What the screen shows now; never AutoRotation.
    ScreenOrientation orientation() const { return shown_; }
    // The orientation last set (AutoRotation included).
    ScreenOrientation requestedOrientation() const { return requested_; }
    void setOrientation(ScreenOrientation orientation);

    // Only the four fixed orientations have a flag; AutoRotation reads as false.
    bool autorotate(ScreenOrientation orientation) const;
    void setAutorotate(ScreenOrientation orientation, bool allowed);

    // How the device is held (the host's sensor, or the scenario); AutoRotation is refused.
    void setDeviceOrientation(ScreenOrientation orientation);
    ScreenOrientation deviceOrientation() const { return held_; }

private:
    void follow();

    DeviceLog& log_;
    ScreenOrientation requested_ = ScreenOrientation::AutoRotation;
    ScreenOrientation shown_ = ScreenOrientation::Portrait;
    ScreenOrientation held_ = ScreenOrientation::Portrait;
    bool allowed_[4] = {true, true, true, true};
};

enum class PermissionState { NotAsked, Asked, Granted, Denied };
std::string_view permissionStateName(PermissionState state);  // "not_asked", "asked", "granted", "denied"
std::optional<PermissionState> permissionStateFromName(std::string_view name);

// Runtime permissions by name ("android.permission.CAMERA" ...). A request is recorded and
// takes the answer the run has set for that permission; without one it stays asked.
class Permissions {
public:
    explicit Permissions(DeviceLog& log) : log_(log) {}

    bool granted(const std::string& name) const { return state(name) == PermissionState::Granted; }
    PermissionState state(const std::string& name) const;
    void request(const std::string& name);

    // Set by the run (scenario, test, host): the state now, and the answer to later requests.
    void setState(const std::string& name, PermissionState state);
    void setAnswer(const std::string& name, bool granted);

private:
    DeviceLog& log_;
    std::map<std::string, PermissionState> states_;
    std::map<std::string, bool> answers_;
};

// Opens a URL in the system (the browser, a store application ...).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False, with an error line logged, when it could not be handed to the system.
    virtual bool open(const std::string& url) = 0;
};

// Hands nothing to the system: the DeviceLog's record is all (tests, scenarios, headless runs).
class RecordOnlyUrlOpener : public UrlOpener {
public:
    bool open(const std::string&) override { return true; }
};

// The desktop's opener, `xdg-open URL`, started without a shell with the URL as its one
// argument. Finished openers are reaped on later calls and when this object goes.
class DesktopUrlOpener : public UrlOpener {
public:
    explicit DesktopUrlOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
    ~DesktopUrlOpener() override;
    bool open(const std::string& url) override;

private:
    void reap();
    std::string program_;
    std::vector<int> children_;
};

// What starts another application: on Android the package manager's launch intent.
struct LaunchIntent {
    std::string packageName;
};

// A failure of the platform's bridge to other applications.
class AppLauncherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Launching another installed application.
class AppLauncher {
public:
    virtual ~AppLauncher() = default;
    // The launch intent of an installed package, nothing when it is not installed;
    // throws AppLauncherError when the bridge itself fails.
    virtual std::optional<LaunchIntent> launchIntentForPackage(const std::string& packageName) = 0;
    virtual void startActivity(const LaunchIntent& intent) = 0;
};

// The desktop's stand-in: a package is installed when the setting installedApps lists it;
// starting one does nothing beyond the DeviceLog's record.
class SettingsAppLauncher : public AppLauncher {
public:
    std::optional<LaunchIntent> launchIntentForPackage(const std::string& packageName) override;
    void startActivity(const LaunchIntent&) override {}
};

// The device services of this process (Services::get<Device>()).
class Device {
public:
    Device(std::unique_ptr<UrlOpener> opener, std::unique_ptr<AppLauncher> launcher);
    // Record-only URLs and installed applications from the settings.
    static std::shared_ptr<Device> headless();
    // The desktop opener for URLs and installed applications from the settings.
    static std::shared_ptr<Device> desktop();

    DeviceLog& log() { return log_; }
    const DeviceLog& log() const { return log_; }
    DeviceScreen& screen() { return screen_; }
    Permissions& permissions() { return permissions_; }

    // A request that the host carries out after the frame; the application keeps running until then.
    void quit();
    bool quitRequested() const { return quitRequested_; }

    void openURL(const std::string& url);
    // Failures of the bridge are passed on (AppLauncherError).
    std::optional<LaunchIntent> launchIntentForPackage(const std::string& packageName);
    void startActivity(const LaunchIntent& intent);

    // The application's product name (the setting productName).
    std::string productName() const;

private:
    DeviceLog log_;
    DeviceScreen screen_{log_};
    Permissions permissions_{log_};
    std::unique_ptr<UrlOpener> opener_;
    std::unique_ptr<AppLauncher> launcher_;
    bool quitRequested_ = false;
};

}  // namespace zk
