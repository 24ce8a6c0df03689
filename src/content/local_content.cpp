/*
 * Looks for a file by its bare name throughout the content folder and its subfolders, clearing out
 * empty matches on the way.
 */
#include "content/local_content.h"

#include "app/defines.h"
#include "platform/files.h"
#include "platform/log.h"

namespace zk {

std::string lastPathComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    // "video/intro.mp4" gives "intro.mp4", while "video/" gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool hasLocalContent(const std::string& file) {
    const std::string name = lastPathComponent(file);
    bool result = false;
    // An empty or climbing name would match folders or leave the content folder.
    if (files::isPlainFileName(name)) {
        auto matches = files::findRecursive(Defines::localPath, name);
        result = !matches.empty();
        for (const auto& match : matches) {
            // One empty match makes the answer false, whatever the other matches hold.
            if (files::length(match) == 0) {
                files::remove(match);
                result = false;
            }
        }
    }
    log("Does " + file + " exist: " + (result ? "True" : "False"));
    return result;
}

}  // namespace zk
