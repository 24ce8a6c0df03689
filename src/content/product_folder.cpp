/*
 * Locates the content folder of the current platform, lists its visible files and checks product
 * keys before they are used as file names.
 */
#include "content/product_folder.h"

#include "app/defines.h"
#include "app/paths.h"
#include "platform/files.h"

namespace zk {

std::string productFolderPath() { return joinPath(Defines::localPath, Defines::platformName); }

std::vector<std::filesystem::path> productFolderFiles() {
    std::vector<std::filesystem::path> out;
    for (auto& file : files::list(productFolderPath())) {
        const std::string name = file.filename().string();
        // The empty test must come first, because front() on an empty string is undefined.
        if (!name.empty() && name.front() != '.') out.push_back(file);
    }
    return out;
}

bool isProductKey(const std::string& key) { return files::isPlainFileName(key); }

}  // namespace zk
