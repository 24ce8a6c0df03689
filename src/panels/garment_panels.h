#pragma once
// The printed panels of the teaching garment: one image target per lesson panel, grouped in
// one data set per product. The AR scene names the data sets it wants and the tracker loads
// every one of them whatever the chosen product, so target names are unique across all sets.

#include <string>
#include <vector>

#include "panels/raster_canvas.h"

namespace zk::panels {

struct PanelSpec {
    std::string dataSet;     // file stem in the data-set folder: no dots, so the stem is the name
    std::string product;     // the product key whose lessons the panel carries
    std::string productTitle;
    std::string target;      // the image target's name (a scene's Trackable uses it)
    std::string title;       // large type on the panel and under it on the printed page
    std::string image;       // reference image file beside the data set
    float width = 0.18f;     // printed size in metres (4:3, fits an A4 page with margins)
    float height = 0.135f;
    Rgb accent{0, 0, 0};
};

// Every panel of the garment, in the order the interactive host numbers them.
const std::vector<PanelSpec>& garmentPanels();
// The garment's data-set names in the order of their first panel.
std::vector<std::string> garmentDataSets();

}  // namespace zk::panels
