/*
 * Records each share request and opens the files that exist on the device, if there is one, as
 * percent-encoded file URLs.
 */
#include <cctype>
#include <cstdio>
#include <system_error>

#include "platform/device.h"
#include "platform/files.h"
#include "platform/gallery.h"
#include "platform/log.h"
#include "platform/services.h"

namespace zk {

std::string ShareSheet::fileUrl(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) full = path;
    const std::string text = full.lexically_normal().string();
    std::string out = "file://";
    // Taken as unsigned because isalnum needs it and so that bytes above 127 print as two digits;
    // a space becomes %20.
    for (unsigned char c : text) {
        const bool plain = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

void ShareSheet::share(const std::vector<std::string>& files, const std::string& mimeType) {
    // Kept before the files are checked, so a request with missing files is recorded too.
    requests_.push_back({files, mimeType});
    Device* device = Services::get<Device>();
    bool any = false;
    for (const std::string& file : files) {
        if (file.empty() || !files::exists(file)) {
            logError("Share: there is no file \"" + file + "\" to share");
            continue;
        }
        // Set without a device as well, since it only tells that a file exists.
        any = true;
        if (device) {
            device->log().record("share", file);
            device->openURL(fileUrl(file));
        }
    }
    if (!any) logError("Share: nothing to share");
}

}  // namespace zk
