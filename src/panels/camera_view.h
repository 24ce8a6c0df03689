#pragma once
// What a camera sees of the garment's printed panels lying on a table: the made-up picture for
// a desktop without a camera (the interactive host) and the demo's camera still. Each panel in
// view gets a pose in front of the camera for the tracker to report, and the camera image shows
// the table with those panels drawn where their poses put them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "panels/garment_panels.h"
#include "platform/render/texture.h"
#include "platform/tracking.h"

namespace zk::panels {

class CameraView {
public:
    // panels in key order; their reference images are read from dataSetFolder.
    CameraView(std::vector<PanelSpec> panels, const std::filesystem::path& dataSetFolder, int width, int height,
                   float verticalFieldOfViewDegrees);

    // Where panel `index` lies when found, given which panels are in view: half a metre before
    // the camera, a little below its centre; a traffic-light colour card is held at the light
    // (where its trigger volume is) while the light's panel is in view.
    TrackablePose poseOf(std::size_t index, const std::vector<bool>& inView) const;
    // Poses are in the world of the AR camera at the origin facing +z, whose x axis (world +x)
    // points to the screen's left, y up.
    // The camera image: the table, with the panels in view drawn at the poses they were found
    // at (in key order, so a card lies over the light); poses[i] is empty for a panel not in view.
    render::Texture compose(const std::vector<std::optional<TrackablePose>>& poses) const;
    // Reference images that could not be read (their panels are drawn as blank paper).
    const std::vector<std::string>& problems() const { return problems_; }

private:
    std::optional<std::size_t> lightPanel() const;
    bool isCard(std::size_t index) const;

    std::vector<PanelSpec> panels_;
    std::vector<std::optional<render::Texture>> artwork_;
    render::Texture table_;
    int width_;
    int height_;
    float tanHalfFov_;
    std::vector<std::string> problems_;
};

// The demo's camera still (data/demo/camera.png): the heart panel on the table where the demo
// finds it, seen by the AR scene's camera (a 50 degree lens) on a 1280x720 screen. Null with
// *error when the panel images of dataSetFolder cannot be read.
std::optional<render::Texture> demoCameraStill(const std::filesystem::path& dataSetFolder, std::string* error);

}  // namespace zk::panels
