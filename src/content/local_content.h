#pragma once
// The test shared by the download manager and the video download: is a file of this
// name in the content folder? Empty leftovers of earlier attempts are deleted and count as absent.

#include <string>

namespace zk {

// Searches Defines::localPath and its subfolders for the file name of `file` (the part
// after the last "/"), deletes every empty match and logs "Does FILE exist: True|False".
bool hasLocalContent(const std::string& file);

// The part after the last "/".
std::string lastPathComponent(const std::string& path);

}  // namespace zk
