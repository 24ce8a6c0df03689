#include "panels/camera_view.h"

#include <algorithm>
#include <cmath>

namespace zk::panels {

namespace {

constexpr glm::vec3 kPanelPosition{0.0f, -0.05f, 0.5f};
// A card held at the light: this far from the light's panel it is inside the light's trigger volume.
constexpr glm::vec3 kCardAtLight{0.0f, 0.3f, -0.06f};

// A wooden table top: warm brown with a soft grain, lit from the top left.
render::Texture tableTop(int width, int height) {
    render::Texture t = render::Texture::filled(width, height, {0, 0, 0, 255});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double grain = 0.5 + 0.5 * std::sin(x * 0.021 + 9.0 * std::sin(y * 0.006) + 2.0 * std::sin(x * 0.0031));
            const double light = 1.05 - 0.35 * std::hypot(static_cast<double>(x) / width - 0.35, static_cast<double>(y) / height - 0.2);
            const double base[3] = {150 + 25 * grain, 105 + 18 * grain, 68 + 10 * grain};
            std::uint8_t* p = &t.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::clamp(std::lround(base[c] * light), 0L, 255L));
        }
    return t;
}

}  // namespace

CameraView::CameraView(std::vector<PanelSpec> panels, const std::filesystem::path& dataSetFolder, int width,
                               int height, float verticalFieldOfViewDegrees)
    : panels_(std::move(panels)),
      table_(tableTop(width, height)),
      width_(width),
      height_(height),
      tanHalfFov_(std::tan(verticalFieldOfViewDegrees * 0.5f * 3.14159265f / 180.0f)) {
    for (auto& p : panels_) {
        std::string error;
        artwork_.push_back(render::Texture::loadPngFile(dataSetFolder / p.image, &error));
        if (!artwork_.back()) problems_.push_back(p.target + ": " + error);
    }
}

bool CameraView::isCard(std::size_t index) const {
    const std::string& t = panels_[index].target;
    return t == "RedCard" || t == "YellowCard" || t == "GreenCard";
}

std::optional<std::size_t> CameraView::lightPanel() const {
    for (std::size_t i = 0; i < panels_.size(); ++i)
        if (panels_[i].target == "TrafficLightPanel") return i;
    return std::nullopt;
}

TrackablePose CameraView::poseOf(std::size_t index, const std::vector<bool>& inView) const {
    TrackablePose pose;
    pose.position = kPanelPosition;
    if (index < panels_.size() && isCard(index)) {
        const auto light = lightPanel();
        if (light && *light < inView.size() && inView[*light]) pose.position = kPanelPosition + kCardAtLight;
    }
    return pose;
}

render::Texture CameraView::compose(const std::vector<std::optional<TrackablePose>>& poses) const {
    render::Texture image = table_;
    for (std::size_t i = 0; i < panels_.size() && i < poses.size(); ++i) {
        if (!poses[i]) continue;
        const glm::vec3 at = poses[i]->position;
        if (at.z <= 0.01f) continue;
        // Pixels per metre at the panel's distance, for the camera's vertical field of view.
        const float ppm = (static_cast<float>(height_) * 0.5f) / (at.z * tanHalfFov_);
        const int w = static_cast<int>(std::lround(panels_[i].width * ppm));
        const int h = static_cast<int>(std::lround(panels_[i].height * ppm));
        // The AR camera sits at the origin looking along +z with world +x on the screen's left
        // (its own x axis), so a panel at +x is drawn left of the centre.
        const int left = static_cast<int>(std::lround(width_ * 0.5f - at.x * ppm)) - w / 2;
        const int top = static_cast<int>(std::lround(height_ * 0.5f - at.y * ppm)) - h / 2;
        const auto& art = artwork_[i];
        for (int y = std::max(0, top); y < std::min(height_, top + h); ++y)
            for (int x = std::max(0, left); x < std::min(width_, left + w); ++x) {
                glm::u8vec4 c{235, 235, 230, 255};
                if (art) c = art->pixel((x - left) * art->width / w, (y - top) * art->height / h);
                std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * width_ + x) * 4];
                // Printed paper under room light is a little darker than the file.
                p[0] = static_cast<std::uint8_t>(c.r * 245 / 255);
                p[1] = static_cast<std::uint8_t>(c.g * 245 / 255);
                p[2] = static_cast<std::uint8_t>(c.b * 245 / 255);
            }
    }
    return image;
}

std::optional<render::Texture> demoCameraStill(const std::filesystem::path& dataSetFolder, std::string* error) {
    const CameraView view(garmentPanels(), dataSetFolder, 1280, 720, 50.0f);
    if (!view.problems().empty()) {
        if (error) *error = view.problems().front();
        return std::nullopt;
    }
    std::vector<std::optional<TrackablePose>> poses(garmentPanels().size());
    const std::vector<bool> none(poses.size(), false);
    for (std::size_t i = 0; i < poses.size(); ++i)
        if (garmentPanels()[i].target == "AnatomyHeartPanel") poses[i] = view.poseOf(i, none);
    return view.compose(poses);
}

}  // namespace zk::panels
