/*
 * Keeps four product slots in step with the files in the product folder and deletes one product's
 * files on request. A slot is tied to its product by position: slot i uses productKeys[i], and a
 * file belongs to it when the file name contains that key. Deletion takes two calls:
 * SetItemToDelete stores the slot object's name in the PrefStore, and DeleteOneInDirectory reads
 * it back, finds the slot and its key, removes the files and refreshes the buttons.
 */
#include "content/downloaded_content_directory.h"

#include "content/product_folder.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/ui.h"

namespace zk {

namespace {
// Used in messages only. The order must match slots(), since both are indexed by slot number.
const char* const kSlotFields[DownloadedContentDirectory::kSlotCount] = {"seriesName1", "seriesName2", "seriesName3",
                                                                         "seriesName4"};
}  // namespace

// An unassigned slot appears as a null entry, so callers test each pointer before using it.
std::array<SceneObject*, DownloadedContentDirectory::kSlotCount> DownloadedContentDirectory::slots() const {
    return {seriesName1.get(), seriesName2.get(), seriesName3.get(), seriesName4.get()};
}

void DownloadedContentDirectory::setSlotInteractable(SceneObject* slot, bool interactable) {
    if (!slot) return;
    if (Button* button = slot->getComponent<Button>()) button->interactable = interactable;
}

void DownloadedContentDirectory::disableAllSlots() {
    for (SceneObject* slot : slots()) setSlotInteractable(slot, false);
}

// The result points into productKeys, so it holds only until that vector changes. A null result
// means the slot has no key or a refused one, and callers then leave the slot out.
const std::string* DownloadedContentDirectory::usableKey(std::size_t slot) const {
    if (slot >= productKeys.size()) return nullptr;
    const std::string& key = productKeys[slot];
    if (isProductKey(key)) return &key;
    // An empty key would match every file, and one with "/" or ".." names something
    // outside the product folder.
    logError(std::string("Refused product key \"") + key + "\" of " + kSlotFields[slot] +
             ": it is not a file name inside the content folder");
    return nullptr;
}

void DownloadedContentDirectory::onFirstFrame() { disableAllSlots(); }

void DownloadedContentDirectory::DisplayDirectory() {
    log(folders().persistentData.string());
    const auto found = productFolderFiles();
    disableAllSlots();

    // Keys are checked once per refresh, not once per file, so a refused key is logged a single
    // time however many files there are.
    std::array<const std::string*, kSlotCount> keys{};
    for (std::size_t i = 0; i < kSlotCount; ++i) keys[i] = usableKey(i);
    const auto slotObjects = slots();
    for (const auto& file : found) {
        const std::string name = file.filename().string();
        log("File Info:" + name);
        for (std::size_t i = 0; i < kSlotCount; ++i) {
            // The first slot in order whose key occurs in the name takes the file. With the
            // default keys, "zv_galaxy.bundle" fails slots 0 to 2 and enables slot 3.
            if (keys[i] && name.find(*keys[i]) != std::string::npos) {
                setSlotInteractable(slotObjects[i], true);
                break;
            }
        }
    }
}

void DownloadedContentDirectory::SetItemToDelete(SceneObject* btnName) {
    if (!btnName) {
        logError("SetItemToDelete needs the slot object as its argument");
        return;
    }
    // The object's name is stored rather than its key or number, so DeleteOneInDirectory can only
    // find the slot again while the names differ; validateLoaded checks that.
    Services::get<PrefStore>()->SetString(kDeleteItemKey, btnName->name);
    if (confirmDelete) confirmDelete->Show(false);
}

void DownloadedContentDirectory::DeleteOneInDirectory() {
    const std::string item = Services::get<PrefStore>()->GetString(kDeleteItemKey);
    const auto slotObjects = slots();
    // Stays null when no slot has the stored name or its key is refused. Nothing is deleted then,
    // but the slots are still refreshed.
    const std::string* key = nullptr;
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (slotObjects[i] && slotObjects[i]->name == item) {
            key = usableKey(i);
            break;
        }
    }
    if (key) {
        const bool passes[] = {isEditor, isAndroid, isIos};
        for (bool pass : passes) {
            if (!pass) continue;
            // The folder is listed afresh for each pass, so a second flag works on what the first
            // pass left. With no flag set, nothing is deleted.
            for (const auto& file : productFolderFiles()) {
                if (file.filename().string().find(*key) == std::string::npos) continue;
                // A file that vanished since the listing is simply skipped.
                if (files::remove(file)) log("File Deleted");
            }
        }
    }
    DisplayDirectory();
}

// Returns the first problem found as text, or an empty string when the setup is usable.
std::string DownloadedContentDirectory::validateLoaded() const {
    // The count is checked first because the loop below indexes productKeys up to kSlotCount.
    if (productKeys.size() != kSlotCount)
        return "productKeys needs one key per slot (" + std::to_string(kSlotCount) + "), got " + std::to_string(productKeys.size());
    for (std::size_t i = 0; i < kSlotCount; ++i)
        if (!isProductKey(productKeys[i]))
            return "productKeys[" + std::to_string(i) + "] \"" + productKeys[i] + "\" is not a file name inside the content folder";
    const auto slotObjects = slots();
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (!slotObjects[i]) continue;
        if (!slotObjects[i]->getComponent<Button>()) return std::string(kSlotFields[i]) + " has no Button";
        // The deletion finds the slot by its object's name.
        for (std::size_t j = 0; j < i; ++j)
            if (slotObjects[j] && slotObjects[j]->name == slotObjects[i]->name)
                return std::string(kSlotFields[j]) + " and " + kSlotFields[i] + " have the same name \"" + slotObjects[i]->name + "\"";
    }
    return {};
}

void DownloadedContentDirectory::describe(TypeBuilder<DownloadedContentDirectory>& t) {
    using D = DownloadedContentDirectory;
    t.field("isEditor", &D::isEditor)
        .field("isAndroid", &D::isAndroid)
        .field("isIos", &D::isIos)
        .field("seriesName1", &D::seriesName1)
        .field("seriesName2", &D::seriesName2)
        .field("seriesName3", &D::seriesName3)
        .field("seriesName4", &D::seriesName4)
        .field("confirmDelete", &D::confirmDelete)
        .field("productKeys", &D::productKeys)
        .op("DisplayDirectory", &D::DisplayDirectory)
        .op("SetItemToDelete", &D::SetItemToDelete)
        .op("DeleteOneInDirectory", &D::DeleteOneInDirectory);
}

}  // namespace zk
