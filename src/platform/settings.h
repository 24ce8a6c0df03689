#pragma once
// The settings of the build and of the run (content server, lock reset passcode, web
// addresses, desktop stand-ins for device answers): typed values with defaults, read from a
// JSON settings file and `name=value` command-line overrides, each described in a table.

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zk {

class Settings;

enum class SettingType { String, Integer, StringList };

// What a value must look like beyond its type.
enum class SettingCheck {
    None,
    Address,          // http(s) address with a host; a trailing "/" is dropped
    FolderAddress,    // http(s) address with a host; always ends with "/"
    OptionalAddress,  // empty, or an http(s) address with a host
    Seconds,          // 1 to 86400
    Megabytes,        // 1 to 1048576
    ByteRate,         // 0 (off) to 1073741824 bytes per second
};

struct SettingInfo {
    std::string_view name;
    SettingType type;
    std::string_view help;
    std::variant<std::string Settings::*, int Settings::*, std::vector<std::string> Settings::*> member;
    SettingCheck check = SettingCheck::None;
    std::vector<std::string_view> choices;  // allowed values of a string; empty: any
    bool secret = false;                     // its value is never printed
};

class Settings {
public:
    // Scheme, host and storage-bucket path of the content store; always ends with "/".
    std::string contentStoreAddress = "https://content.zarvik.app/store/";
    std::string resetPasscode = "quorbel";
    std::string companyWebsite = "https://www.zarvik.app";
    // Host of the application store; the details page's path and query are added by the caller.
    std::string appStoreAddress = "https://play.google.com";
    std::string productName = "Zarvik AR";
    int downloadStallTimeoutSeconds = 30;
    // A transfer whose body is, or is announced as, larger than this fails (mebibytes).
    int downloadMaxMegabytes = 1024;
    // A transfer slower than this many bytes per second for downloadLowSpeedSeconds fails; 0 = no limit.
    int downloadLowSpeedBytesPerSecond = 1024;
    int downloadLowSpeedSeconds = 30;
    // Empty: defaultURL() + "reachability.txt".
    std::string verifierUrl;
    std::string verifierExpectedBody = "zarvik-ok";
    std::string forcedReachability;  // "": from the network interfaces; else "none", "data", "wifi"
    std::vector<std::string> installedApps;
    std::string galleryPermission = "Granted";
    std::string audioBackend = "auto";
    // The interactive host's camera input (see docs/settings.md); "none": the drawn table.
    std::string camera = "auto";

    static Settings defaults() { return Settings{}; }
    static const std::vector<SettingInfo>& table();
    static const SettingInfo* find(std::string_view name);

    // The product's folder on the content store: contentStoreAddress + "Zarvik/".
    std::string defaultURL() const;
    // The address the reachability verifier asks.
    std::string verifierAddress() const;

    // Applies every value of a JSON object file. On any error nothing is changed and *error
    // names the file and the key.
    bool loadFile(const std::filesystem::path& path, std::string* error);
    // The same for the text of a settings file; fileName names it in *error.
    bool loadText(std::string_view text, const std::string& fileName, std::string* error);
    // Applies "name=value" overrides in order (a list takes comma-separated values). On any
    // error nothing is changed.
    bool applyOverrides(const std::vector<std::string>& overrides, std::string* error);
    bool set(std::string_view name, std::string_view value, std::string* error);

    // The value as `zarvik settings` prints it; secrets read "(hidden)".
    std::string valueText(const SettingInfo& info) const;
    // One line per setting: name, type, current value, help.
    std::string describe() const;
};

// The settings of this process.
Settings& settings();
void setSettings(Settings value);

}  // namespace zk
