/*
 * Reads setting values from JSON or from name=value text, checks them and writes them into a
 * Settings object through one table of entries. Both sources meet in setFromJson: loadFile reads
 * the file and passes its text to loadText, which hands it JSON values, while applyOverrides goes
 * through set and setFromText, which first turn the text into JSON. An entry's member pointer says
 * which field to write, so the loading and printing code names no setting itself. loadText,
 * applyOverrides and set work on a copy and assign it back only once everything has passed. One
 * process-wide object, reached through settings(), holds the values in force.
 */
#include "platform/settings.h"

#include <charconv>
#include <climits>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/json_text.h"

namespace zk {
namespace {

using Json = nlohmann::json;

using Check = SettingCheck;

// The list is built on the first call and not changed afterwards, so pointers to its entries stay
// valid and can be handed out by findEntry. A new setting needs a field in Settings and an entry
// here; the order here is the order in which describe() prints.
const std::vector<SettingInfo>& entries() {
    static const std::vector<SettingInfo> list = {
        {"contentStoreAddress", SettingType::String,
         "content store: scheme, host and storage-bucket path; the product folder Zarvik/ follows it",
         &Settings::contentStoreAddress, Check::FolderAddress},
        {"resetPasscode", SettingType::String, "passcode that clears a forgotten message lock",
         &Settings::resetPasscode, Check::None, {}, true},
        {"companyWebsite", SettingType::String,
         "company web site; its privacy policy is this address + /privacy-policy", &Settings::companyWebsite,
         Check::Address},
        {"appStoreAddress", SettingType::String,
         "application store host; /store/apps/details?id=...&hl=en is added for a package",
         &Settings::appStoreAddress, Check::Address},
        {"productName", SettingType::String, "the application's product name", &Settings::productName, Check::None},
        {"downloadStallTimeoutSeconds", SettingType::Integer,
         "a transfer that receives nothing for this many seconds fails", &Settings::downloadStallTimeoutSeconds,
         Check::Seconds},
        {"downloadMaxMegabytes", SettingType::Integer,
         "a transfer whose body is or is announced as larger than this many MiB fails", &Settings::downloadMaxMegabytes,
         Check::Megabytes},
        {"downloadLowSpeedBytesPerSecond", SettingType::Integer,
         "a transfer slower than this for downloadLowSpeedSeconds fails; 0: no limit",
         &Settings::downloadLowSpeedBytesPerSecond, Check::ByteRate},
        {"downloadLowSpeedSeconds", SettingType::Integer, "how long a transfer may stay below the low-speed limit",
         &Settings::downloadLowSpeedSeconds, Check::Seconds},
        {"verifierUrl", SettingType::String,
         "address the reachability verifier asks; empty: the product folder + reachability.txt",
         &Settings::verifierUrl, Check::OptionalAddress},
        {"verifierExpectedBody", SettingType::String, "the answer that counts as verified",
         &Settings::verifierExpectedBody, Check::None},
        {"forcedReachability", SettingType::String,
         "the device's reachability report; empty: from the network interfaces",
         &Settings::forcedReachability, Check::None, {"", "none", "data", "wifi"}},
        {"installedApps", SettingType::StringList, "package names reported as installed",
         &Settings::installedApps, Check::None},
        {"galleryPermission", SettingType::String, "the gallery's answer to a permission request",
         &Settings::galleryPermission, Check::None, {"Granted", "Denied", "ShouldAsk"}},
        {"audioBackend", SettingType::String, "sound output and microphone: virtual devices, the device, or auto",
         &Settings::audioBackend, Check::None, {"virtual", "device", "auto"}},
        {"camera", SettingType::String,
         "the interactive host's camera: auto (the first webcam), a device, a video file, a frames folder, an image, or none",
         &Settings::camera, Check::None},
    };
    return list;
}

// The comparison is exact, including case, so "Camera" does not find "camera". The result points
// into the static table and is not owned by the caller.
const SettingInfo* findEntry(std::string_view name) {
    for (const auto& e : entries()) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

std::string typeName(SettingType type) {
    switch (type) {
        case SettingType::String: return "string";
        case SettingType::Integer: return "integer";
        case SettingType::StringList: return "list of strings";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::string inQuotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

bool isHttpAddress(const std::string& value) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (value.rfind(scheme, 0) == 0 && value.size() > scheme.size() && value[scheme.size()] != '/') return true;
    }
    return false;
}

// Checks a value of its entry and brings it to its usual form; false with *why.
bool checkString(const SettingInfo& e, std::string& value, std::string* why) {
    // A list of choices decides alone; the entry's check is not consulted after it. The match is
    // exact, and an empty string passes only where it is listed, as it is for forcedReachability.
    if (!e.choices.empty()) {
        for (auto choice : e.choices) {
           if (value == choice) return true;
        }
        std::string allowed;
        // For galleryPermission this builds "Granted", "Denied", "ShouldAsk", quotes included, so
        // that an empty choice is still visible in the message.
        for (auto choice : e.choices) allowed += (allowed.empty() ? "" : ", ") + inQuotes(choice);
        *why = "must be one of " + allowed;
        return false;
    }
    switch (e.check) {
        case Check::OptionalAddress:
           if (value.empty()) return true;
           // A non-empty optional address must pass the same host test as the others. Neither
           // branch on the trailing slash applies to it, so it is stored exactly as given.
           [[fallthrough]];
        case Check::Address:
        case Check::FolderAddress:
           if (!isHttpAddress(value)) {
               *why = "must be an http:// or https:// address with a host";
               return false;
           }
           if (e.check == Check::FolderAddress) {
               if (value.back() != '/') value += '/';
           } else if (e.check == Check::Address) {
               while (value.back() == '/') value.pop_back();
           }
           return true;
        // Checks that do not concern addresses put no condition on a string, not even that it is
        // non-empty.
        default:
           return true;
    }
}

// Both ends of each range are allowed: 86400 seconds passes and 86401 does not. An entry without
// one of these checks would take any int. Unlike the error pointer of the public methods, why must
// not be null.
bool checkInteger(const SettingInfo& e, int value, std::string* why) {
    if (e.check == Check::Seconds && (value < 1 || value > 86400)) {
        *why = "must be between 1 and 86400";
        return false;
    }
    if (e.check == Check::Megabytes && (value < 1 || value > 1048576)) {
        *why = "must be between 1 and 1048576";
        return false;
    }
    if (e.check == Check::ByteRate && (value < 0 || value > 1073741824)) {
        *why = "must be between 0 and 1073741824";
        return false;
    }
    return true;
}

// Sets one value from JSON; *why says what is wrong with it.
bool setFromJson(Settings& s, const SettingInfo& e, const Json& value, std::string* why) {
    // The field in s is written only after the value has passed its checks, so a refused value
    // leaves s as it was.
    switch (e.type) {
        case SettingType::String: {
           if (!value.is_string()) {
               *why = "must be a string, not " + std::string(value.type_name());
               return false;
           }
           std::string text = value.get<std::string>();
           if (!checkString(e, text, why)) return false;
           // The entry's type must agree with the kind of its member pointer; if a table row mixed
           // them, std::get would throw std::bad_variant_access.
           s.*std::get<std::string Settings::*>(e.member) = std::move(text);
           return true;
        }
        case SettingType::Integer: {
           // A number written with a fraction, such as 30.0, is a floating-point value in the JSON
           // library and is refused here even though it is whole.
           if (!value.is_number_integer()) {
               *why = "must be an integer, not " + std::string(value.type_name());
               return false;
           }
           // The number is read in a wider type and compared before it is narrowed, so 3000000000
           // is reported as out of range instead of wrapping to a negative int.
           auto n = value.get<long long>();
           if (n < INT_MIN || n > INT_MAX) {
               *why = "is out of range";
               return false;
           }
           if (!checkInteger(e, static_cast<int>(n), why)) return false;
           s.*std::get<int Settings::*>(e.member) = static_cast<int>(n);
           return true;
        }
        case SettingType::StringList: {
           if (!value.is_array()) {
               *why = "must be a list of strings, not " + std::string(value.type_name());
               return false;
           }
           // Items are gathered aside, so one wrong item leaves the old list in place. The new
           // list replaces the old one rather than extending it, and an empty array clears it.
           std::vector<std::string> list;
           for (const auto& item : value) {
               if (!item.is_string()) {
                   *why = "must be a list of strings; it holds a " + std::string(item.type_name());
                   return false;
               }
               list.push_back(item.get<std::string>());
           }
           s.*std::get<std::vector<std::string> Settings::*>(e.member) = std::move(list);
           return true;
        }
    }
    return false;
}

// Only converts the text to the JSON value its type calls for; ranges, choices and address forms
// are left to setFromJson, so an override obeys the same rules as the settings file.
bool setFromText(Settings& s, const SettingInfo& e, std::string_view text, std::string* why) {
    switch (e.type) {
        case SettingType::String:
           // The text is wrapped, not parsed as JSON, so quotation marks in it become part of the
           // value.
           return setFromJson(s, e, Json(std::string(text)), why);
        case SettingType::Integer: {
           int n = 0;
           auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
           // The whole text must be used up: "30s", " 30" and "+30" are refused. A number too
           // large for int also ends here, through ec, and gets this same message.
           if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
               *why = "must be an integer, not \"" + std::string(text) + "\"";
               return false;
           }
           return setFromJson(s, e, Json(n), why);
        }
        case SettingType::StringList: {
           Json list = Json::array();
           // "a,b" has size 3: the first pass takes "a" and moves start to 2, the second takes "b"
           // and moves it to 4, which ends the loop. The test is <= so that "a," still yields its
           // empty last item. Empty text gives an empty list, which is how an override clears one.
           // Spaces around commas are kept.
           for (std::size_t start = 0; !text.empty() && start <= text.size();) {
               std::size_t comma = text.find(',', start);
               if (comma == std::string_view::npos) comma = text.size();
               list.push_back(std::string(text.substr(start, comma - start)));
               start = comma + 1;
           }
           return setFromJson(s, e, list, why);
        }
    }
    return false;
}

// Callers of the public methods may pass a null error when they only want the result.
void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Made with the defaults on first use, so it does not depend on the order in which other static
// objects are initialised.
Settings& current() {
    static Settings value;
    return value;
}

}  // namespace

const std::vector<SettingInfo>& Settings::table() {
    return entries();
}

const SettingInfo* Settings::find(std::string_view name) {
    return findEntry(name);
}

std::string Settings::defaultURL() const { return contentStoreAddress + "Zarvik/"; }

// Worked out anew on each call, so while verifierUrl is empty the address follows later changes of
// contentStoreAddress.
std::string Settings::verifierAddress() const {
    return verifierUrl.empty() ? defaultURL() + "reachability.txt" : verifierUrl;
}

bool Settings::loadFile(const std::filesystem::path& path, std::string* error) {
    std::string readError;
    auto content = files::readAll(path, &readError);
    if (!content) {
        setError(error, "settings file " + path.string() + ": " + readError);
        return false;
    }
    return loadText(*content, path.string(), error);
}

bool Settings::loadText(std::string_view text, const std::string& fileName, std::string* error) {
    std::string why;
    auto parsed = json_text::parse(text, &why);
    if (!parsed) {
        setError(error, "settings file " + fileName + ": not valid JSON: " + why);
        return false;
    }
    const Json doc = std::move(*parsed);
    if (!doc.is_object()) {
        setError(error, "settings file " + fileName + ": must hold a JSON object of settings");
        return false;
    }
    // Starting from the current values means that settings the file does not mention keep them, so
    // files and overrides can be applied one after another.
    Settings next = *this;
    for (const auto& [name, value] : doc.items()) {
        const SettingInfo* e = findEntry(name);
        // One unknown name rejects the whole file, so a misspelt key is reported rather than
        // ignored.
        if (!e) {
           setError(error, "settings file " + fileName + ": unknown setting " + inQuotes(name));
           return false;
        }
        std::string why;
        if (!setFromJson(next, *e, value, &why)) {
           setError(error, "settings file " + fileName + ": setting " + inQuotes(name) + " " + why);
           return false;
        }
    }
    *this = std::move(next);
    return true;
}

bool Settings::applyOverrides(const std::vector<std::string>& overrides, std::string* error) {
    Settings next = *this;
    for (const auto& item : overrides) {
        auto eq = item.find('=');
        // The first "=" divides the item, so later ones belong to the value: "productName=a=b"
        // sets "a=b". An empty name is refused here, while an empty value is passed on for the
        // setting's own check to judge.
        if (eq == std::string::npos || eq == 0) {
           setError(error, "setting override \"" + item + "\" is not of the form name=value");
           return false;
        }
        // Each override is applied on top of the previous ones, so the last one wins when a name
        // is repeated. set() has already filled in the error when it fails.
        if (!next.set(std::string_view(item).substr(0, eq), std::string_view(item).substr(eq + 1), error)) {
           return false;
        }
    }
    *this = std::move(next);
    return true;
}

bool Settings::set(std::string_view name, std::string_view value, std::string* error) {
    const SettingInfo* e = findEntry(name);
    if (!e) {
        setError(error, "unknown setting " + inQuotes(name));
        return false;
    }
    std::string why;
    Settings next = *this;
    if (!setFromText(next, *e, value, &why)) {
        setError(error, "setting " + inQuotes(name) + " " + why);
        return false;
    }
    *this = std::move(next);
    return true;
}

std::string Settings::valueText(const SettingInfo& info) const {
    // Must come before the value is read, since describe() prints whatever this returns.
    if (info.secret) return "(hidden)";
    return std::visit(
        [this](auto member) -> std::string {
           // The value is printed as JSON on one line: strings in quotes, lists in brackets,
           // non-ASCII characters unescaped. Override text is not checked for valid UTF-8, and
           // dump() would throw on bad bytes by default; with the replace handler they come out as
           // replacement characters.
           Json value = this->*member;
           return value.dump(-1, ' ', false, Json::error_handler_t::replace);
        },
        info.member);
}

std::string Settings::describe() const {
    std::string out;
    for (const auto& info : table()) {
        out += std::string(info.name) + " (" + typeName(info.type) + ") = " + valueText(info) + "\n    " +
              std::string(info.help) + "\n";
    }
    return out;
}

Settings& settings() { return current(); }

// Assigns into the same object, so a reference obtained earlier from settings() stays valid and
// shows the new values.
void setSettings(Settings value) { current() = std::move(value); }

}  // namespace zk
