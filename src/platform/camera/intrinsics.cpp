/*
 * Reads camera intrinsics from typed numbers or a calibration file, derives them from a field of
 * view, rescales them to other frame sizes and builds the projection that lays 3D content over a
 * frame. Pixel centres lie at whole coordinates throughout, so a frame's middle is at half its
 * size minus 0.5, and the code adds or removes that half pixel whenever it scales or measures from
 * an edge. A width or height of 0 means the calibration size is unknown, which turns scaling off.
 */
#include <algorithm>
#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "platform/camera.h"
#include "platform/files.h"

namespace zk {

namespace {
constexpr double kPi = 3.14159265358979323846;

bool finitePositive(double v) { return std::isfinite(v) && v > 0.0; }

std::optional<CameraIntrinsics> fromNumbers(const std::string& text) {
    CameraIntrinsics k;
    double* slots[4] = {&k.fx, &k.fy, &k.cx, &k.cy};
    std::stringstream in(text);
    std::string item;
    int n = 0;
    while (std::getline(in, item, ',')) {
        // A fifth item is refused before it could be written past the four slots.
        if (n == 4) return std::nullopt;
        try {
            std::size_t used = 0;
            *slots[n] = std::stod(item, &used);
            // Only blanks may follow a number: "800 " passes, "800x" does not.
            if (item.find_first_not_of(" \t", used) != std::string::npos) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        ++n;
    }
    if (n != 4) return std::nullopt;
    return k;
}

std::optional<CameraIntrinsics> fromPlainJson(const std::string& text) {
    // With exceptions off, text that is not JSON gives a discarded value. That is no object
    // either, so YAML and XML files return here and go on to the OpenCV reader.
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    CameraIntrinsics k;
    for (auto [key, slot] : {std::pair{"fx", &k.fx}, {"fy", &k.fy}, {"cx", &k.cx}, {"cy", &k.cy}}) {
        if (!doc.contains(key) || !doc[key].is_number()) return std::nullopt;
        *slot = doc[key].get<double>();
    }
    // The size is optional; left out, it stays 0 and the values are used unscaled.
    if (doc.contains("width") && doc["width"].is_number_integer()) k.width = doc["width"].get<int>();
    if (doc.contains("height") && doc["height"].is_number_integer()) k.height = doc["height"].get<int>();
    return k;
}

// OpenCV's calibration output (cv::FileStorage: YAML, JSON or XML).
std::optional<CameraIntrinsics> fromOpenCvFile(const std::filesystem::path& file, std::string* why) {
    try {
        cv::FileStorage fs(file.string(), cv::FileStorage::READ);
        // The reason stays empty here, and parseIntrinsics then gives its general message.
        if (!fs.isOpened()) return std::nullopt;
        cv::Mat m;
        // The first of these keys found in the file wins.
        for (const char* key : {"camera_matrix", "cameraMatrix", "K"}) {
            if (!fs[key].empty()) {
                fs[key] >> m;
                break;
            }
        }
        if (m.empty()) {
            *why = "it holds no camera_matrix";
            return std::nullopt;
        }
        if (m.rows != 3 || m.cols != 3) {
            *why = "its camera_matrix is not 3x3";
            return std::nullopt;
        }
        // The file may store another number type, while at<double> below needs 64-bit elements.
        m.convertTo(m, CV_64F);
        CameraIntrinsics k;
        k.fx = m.at<double>(0, 0);
        k.fy = m.at<double>(1, 1);
        k.cx = m.at<double>(0, 2);
        k.cy = m.at<double>(1, 2);
        if (!fs["image_width"].empty()) k.width = static_cast<int>(fs["image_width"]);
        if (!fs["image_height"].empty()) k.height = static_cast<int>(fs["image_height"]);
        return k;
    } catch (const cv::Exception& e) {
        *why = "it is not a calibration file OpenCV can read";
        return std::nullopt;
    }
}
}  // namespace

CameraIntrinsics CameraIntrinsics::fromFieldOfView(int width, int height, double horizontalDegrees) {
    CameraIntrinsics k;
    // Dividing by 360 rather than 180 halves the angle while turning it into radians. A width of
    // 640 at 60 degrees gives 320 / tan(30°), about 554.3; the same value for fy means square
    // pixels.
    k.fx = k.fy = 0.5 * width / std::tan(horizontalDegrees * kPi / 360.0);
    k.cx = 0.5 * width - 0.5;
    k.cy = 0.5 * height - 0.5;
    k.width = width;
    k.height = height;
    return k;
}

CameraIntrinsics CameraIntrinsics::fromVerticalFieldOfView(int width, int height, double verticalDegrees) {
    CameraIntrinsics k;
    // Here the height sets the focal length: 480 at 60 degrees gives 240 / tan(30°), about 415.7,
    // and the horizontal field follows from the width.
    k.fx = k.fy = 0.5 * height / std::tan(verticalDegrees * kPi / 360.0);
    k.cx = 0.5 * width - 0.5;
    k.cy = 0.5 * height - 0.5;
    k.width = width;
    k.height = height;
    return k;
}

bool CameraIntrinsics::valid() const {
    // A size of 0 passes as unknown, and cx, cy may lie outside the frame.
    return finitePositive(fx) && finitePositive(fy) && std::isfinite(cx) && std::isfinite(cy) && width >= 0 && height >= 0;
}

CameraIntrinsics CameraIntrinsics::scaledTo(int frameWidth, int frameHeight) const {
    if (width <= 0 || height <= 0 || (width == frameWidth && height == frameHeight)) return *this;
    // From 1280x720 to 640x360 both factors are 0.5: fx 1000 becomes 500, and cx 639.5 becomes 640
    // * 0.5 - 0.5 = 319.5, still the middle.
    const double sx = static_cast<double>(frameWidth) / width, sy = static_cast<double>(frameHeight) / height;
    CameraIntrinsics k;
    k.fx = fx * sx;
    k.fy = fy * sy;
    // Pixel centres sit at whole coordinates: scale about the frame's corner, half a pixel out.
    k.cx = (cx + 0.5) * sx - 0.5;
    k.cy = (cy + 0.5) * sy - 0.5;
    k.width = frameWidth;
    k.height = frameHeight;
    return k;
}

std::optional<CameraIntrinsics> parseIntrinsics(const std::string& text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<CameraIntrinsics> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::optional<CameraIntrinsics> k;
    // Text made up only of number characters is never tried as a file name; any other character,
    // as in "cam.yml", makes it a path.
    const bool looksNumeric = !text.empty() && text.find_first_not_of("0123456789.,+-eE \t") == std::string::npos;
    if (looksNumeric) {
        k = fromNumbers(text);
        if (!k) return fail("intrinsics \"" + text + "\" are not four numbers fx,fy,cx,cy");
    } else {
        std::string readError;
        auto content = files::readAll(text, &readError);
        if (!content) return fail("cannot read the calibration file " + text + (readError.empty() ? "" : ": " + readError));
        std::string why;
        // The plain form goes first because it needs all four keys, so OpenCV's own JSON fails it
        // and reaches the next reader.
        k = fromPlainJson(*content);
        if (!k) k = fromOpenCvFile(text, &why);
        if (!k) return fail("calibration file " + text + ": " + (why.empty() ? "not OpenCV calibration output nor {\"fx\",\"fy\",\"cx\",\"cy\"}" : why));
    }
    if (!k->valid()) return fail("intrinsics need fx and fy above 0 and finite cx, cy");
    return k;
}

CameraFraming frameOnViewport(const CameraIntrinsics& intrinsics, int frameWidth, int frameHeight, int viewportWidth,
                              int viewportHeight, float nearZ, float farZ) {
    CameraFraming out;
    const double W = std::max(1, frameWidth), H = std::max(1, frameHeight);
    const double vw = std::max(1, viewportWidth), vh = std::max(1, viewportHeight);
    // Cover the viewport: the frame is scaled by s and centred, the overflow cut off.
    const double s = std::max(vw / W, vh / H);
    // The part of the frame that shows, in frame pixels. A 640x480 frame on 1920x1080 has s =
    // max(3, 2.25) = 3 and shows 640x360, so v runs from 0.125 to 0.875 and u from 0 to 1.
    const double shownW = vw / s, shownH = vh / s;
    out.uv = glm::vec4(static_cast<float>((W - shownW) * 0.5 / W), static_cast<float>((H - shownH) * 0.5 / H),
                       static_cast<float>((W + shownW) * 0.5 / W), static_cast<float>((H + shownH) * 0.5 / H));
    const CameraIntrinsics k = intrinsics.scaledTo(frameWidth, frameHeight);
    // Intrinsics count from pixel centres; the viewport counts from the frame's edge.
    const double fx = s * k.fx, fy = s * k.fy;
    // Measured from the frame's middle, which lands on the viewport's middle: cx 319.5 in a 640
    // wide frame gives 960 on a 1920 wide viewport.
    const double cx = s * (k.cx + 0.5 - W * 0.5) + vw * 0.5;
    const double cy = s * (k.cy + 0.5 - H * 0.5) + vh * 0.5;
    // Near is kept above zero and far beyond near, so the divisions by f - n below stay defined.
    const double n = std::max(1e-4f, nearZ), f = std::max(static_cast<double>(farZ), n * 1.001);
    glm::mat4 p(0.0f);
    p[0][0] = static_cast<float>(2.0 * fx / vw);
    p[1][1] = static_cast<float>(2.0 * fy / vh);
    // glm indexes by column first, so these two scale with z. After the division by w = -z, x is
    // offset by 2cx/vw - 1 and y by 1 - 2cy/vh; the opposite signs turn the image's downward y
    // into the upward y of clip space.
    p[2][0] = static_cast<float>(1.0 - 2.0 * cx / vw);
    p[2][1] = static_cast<float>(2.0 * cy / vh - 1.0);
    p[2][2] = static_cast<float>(-(f + n) / (f - n));
    p[2][3] = -1.0f;
    p[3][2] = static_cast<float>(-2.0 * f * n / (f - n));
    out.projection = p;
    return out;
}

}  // namespace zk
