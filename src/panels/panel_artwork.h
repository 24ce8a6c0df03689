#pragma once
// The reference image of a garment panel: its title in large type over a geometric pattern
// drawn from a generator seeded by the target's name, so every panel is distinct, rich in
// corners for the tracker, high in contrast, and the same on every run.

#include <filesystem>
#include <string>

#include "panels/garment_panels.h"
#include "panels/type_setter.h"
#include "platform/render/texture.h"

namespace zk::panels {

constexpr int kPanelImageWidth = 800;
constexpr int kPanelImageHeight = 600;

render::Texture drawPanelArtwork(const PanelSpec& panel, TypeSetter& bold, TypeSetter& regular);

// The JSON text of a data set file for these panels (all of one data set), as the tracker reads it.
std::string dataSetJson(const std::string& dataSet, const std::vector<PanelSpec>& panels);

// Writes every garment data set (NAME.json and its reference PNGs) into folder; false with
// *error on the first failure. Files of other data sets in the folder are left alone.
bool writeGarmentDataSets(const std::filesystem::path& folder, std::string* error);

}  // namespace zk::panels
