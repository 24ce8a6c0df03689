#pragma once
// The platform subfolder of the content folder, where each product's bundle lies under its
// product key (and lesson videos beside the bundles): what the panel of downloaded products
// lists and deletes from.

#include <filesystem>
#include <string>
#include <vector>

namespace zk {

// Defines::localPath joined with Defines::platformName.
std::string productFolderPath();

// The files lying directly in the product folder, sorted by name; empty for a missing folder.
// Hidden files are left out: they are transfers still being written (a download goes to a
// hidden temporary name beside its target), not products on the device.
std::vector<std::filesystem::path> productFolderFiles();

// A product key that can only name files inside the product folder: a plain file name
// (not empty, not "." or "..", no "/", "\\" or NUL).
bool isProductKey(const std::string& key);

}  // namespace zk
