/*
 * Holds the fixed table of printed panels that the drawing, data-set and camera code read, and
 * derives the data-set names from it. The artwork seed is made from a row's data-set and target
 * names, and other code finds rows by target name, so renaming one changes the drawn pattern or
 * breaks a lookup. Row order matters too, because it is the order of drawing.
 */
#include "panels/garment_panels.h"

#include <algorithm>

namespace zk::panels {

namespace {
constexpr Rgb kAnatomyRed{190, 20, 40};
constexpr Rgb kGalaxyBlue{20, 50, 160};
constexpr Rgb kTrafficOrange{215, 95, 0};
constexpr Rgb kDemoPurple{110, 30, 150};
constexpr Rgb kCardRed{200, 20, 20};
constexpr Rgb kCardYellow{225, 170, 0};
constexpr Rgb kCardGreen{20, 150, 50};
}  // namespace

const std::vector<PanelSpec>& garmentPanels() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The colour cards stand after TrafficLightPanel because CameraView::compose paints in this
    // order and a later panel covers an earlier one.
    static const std::vector<PanelSpec> panels = {
        {"zv_human_anatomy_panels", "zv_human_anatomy", "HUMAN ANATOMY", "AnatomyHeartPanel", "HEART", "anatomy_heart.png", 0.18f, 0.135f, kAnatomyRed},
        {"zv_human_anatomy_panels", "zv_human_anatomy", "HUMAN ANATOMY", "AnatomyLungsPanel", "LUNGS", "anatomy_lungs.png", 0.18f, 0.135f, kAnatomyRed},
        {"zv_human_anatomy_panels", "zv_human_anatomy", "HUMAN ANATOMY", "AnatomyDigestivePanel", "DIGESTIVE SYSTEM", "anatomy_digestive.png", 0.18f, 0.135f, kAnatomyRed},
        {"zv_human_anatomy_panels", "zv_human_anatomy", "HUMAN ANATOMY", "AnatomyUrinaryPanel", "URINARY SYSTEM", "anatomy_urinary.png", 0.18f, 0.135f, kAnatomyRed},
        {"zv_human_anatomy_panels", "zv_human_anatomy", "HUMAN ANATOMY", "AnatomySkeletonPanel", "SKELETON", "anatomy_skeleton.png", 0.18f, 0.135f, kAnatomyRed},
        {"zv_galaxy_panels", "zv_galaxy", "GALAXY", "SolarSystemPanel", "SOLAR SYSTEM", "galaxy_solar_system.png", 0.18f, 0.135f, kGalaxyBlue},
        {"zv_traffic_light_panels", "zv_traffic_light", "ROAD SAFETY", "TrafficLightPanel", "TRAFFIC LIGHT", "traffic_light.png", 0.18f, 0.135f, kTrafficOrange},
        // The three colour cards that the child holds up to the light.
        {"zv_traffic_light_panels", "zv_traffic_light", "ROAD SAFETY", "RedCard", "RED CARD", "card_red.png", 0.12f, 0.09f, kCardRed},
        {"zv_traffic_light_panels", "zv_traffic_light", "ROAD SAFETY", "YellowCard", "YELLOW CARD", "card_yellow.png", 0.12f, 0.09f, kCardYellow},
        {"zv_traffic_light_panels", "zv_traffic_light", "ROAD SAFETY", "GreenCard", "GREEN CARD", "card_green.png", 0.12f, 0.09f, kCardGreen},
        {"zv_demo_panels", "zv_demo", "DEMONSTRATION", "DemoPanel", "DEMO", "demo_panel.png", 0.18f, 0.135f, kDemoPurple},
    };
    return panels;
}

// Keeps the first occurrence of each name, so the five anatomy rows give one entry and the whole
// table gives four; a sorted set would lose the table's order.
std::vector<std::string> garmentDataSets() {
    std::vector<std::string> names;
    for (auto& p : garmentPanels())
        if (std::find(names.begin(), names.end(), p.dataSet) == names.end()) names.push_back(p.dataSet);
    return names;
}

}  // namespace zk::panels
