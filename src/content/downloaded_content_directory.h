#pragma once
// DownloadedContentDirectory: the panel that shows which product bundles are on the device
// (one slot per product, whose button can be pressed only while the product's file is in
// the product folder) and deletes one after a confirmation. The slot chosen for deletion is
// remembered in the PrefStore under "DeleteItem".

#include <array>
#include <string>
#include <vector>

#include "platform/behaviour.h"

namespace zk {

class Button;
class View;

class DownloadedContentDirectory : public Behaviour {
public:
    static constexpr const char* kDeleteItemKey = "DeleteItem";
    static constexpr std::size_t kSlotCount = 4;

    // Platform flags: each one that is set runs one deletion pass.
    bool isEditor = false;
    bool isAndroid = false;
    bool isIos = false;
    Ref<SceneObject> seriesName1;  // "zv_demo"
    Ref<SceneObject> seriesName2;  // "zv_traffic_light"
    Ref<SceneObject> seriesName3;  // "zv_human_anatomy"
    Ref<SceneObject> seriesName4;  // "zv_galaxy"
    Ref<View> confirmDelete;
    // The product key of each slot, in slot order, matched as a substring of the file names.
    std::vector<std::string> productKeys{"zv_demo", "zv_traffic_light", "zv_human_anatomy", "zv_galaxy"};

    // Makes a slot's button interactable for each product whose file lies in the product folder.
    void DisplayDirectory();
    // Remembers the slot object's name under "DeleteItem" and shows the confirmation.
    void SetItemToDelete(SceneObject* btnName);
    // Deletes the files of the remembered slot's product, then refreshes the slots.
    void DeleteOneInDirectory();

    void onFirstFrame() override;
    std::string validateLoaded() const override;
    static void describe(TypeBuilder<DownloadedContentDirectory>& t);

private:
    std::array<SceneObject*, kSlotCount> slots() const;
    void setSlotInteractable(SceneObject* slot, bool interactable);
    void disableAllSlots();
    // The slot's key when it is one that stays inside the product folder; logs and refuses others.
    const std::string* usableKey(std::size_t slot) const;
};

}  // namespace zk
