/*
 * Builds a textured table once, then renders camera views of it with exact truth. The constructor
 * draws panels, posters and clutter into one large texture and its half-size levels. render asks
 * poseAt for the camera at a time, maps the table plane to the frame with a homography, averages
 * several moments for motion blur, and adds the hand and camera effects. Truth is computed from
 * the same poses and panel geometry, not from the pixels. Layout depends on the seed, and a
 * frame's noise on the seed and its index, so frames can be rendered in any order once ok() is
 * true.
 */
#include "vision/synth/sequence_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "vision/image_file.h"
#include "vision/synth/frame_files.h"
#include "vision/track_output.h"

namespace zk::vision::synth {

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The origin is the table's centre, so x runs from -0.75 to 0.75 and y from -0.55 to 0.55. The
// full texture is 3900 by 2860 pixels.
constexpr double kTableWidth = 1.5, kTableHeight = 1.1;  // metres
constexpr double kTexturePerMetre = 2600;                // table texture pixels per metre
// Frames without motion blur are rendered at this multiple and averaged down to smooth their
// edges.
constexpr int kSupersample = 2;

// Eases a path in and out: for s from 0 to 1 the result has zero slope at both ends, so the camera
// starts and stops gently. 0.25 gives about 0.156.
double smooth(double s) { return s * s * (3 - 2 * s); }

// The lower bound avoids dividing by zero; a zero vector stays zero.
cv::Vec3d normalized(cv::Vec3d v) { return v / std::max(1e-12, cv::norm(v)); }

struct Pose {
    cv::Matx33d R;  // camera-from-world
    cv::Vec3d C;    // camera centre, world
};

// World: the table plane z = 0, x to the right, y away from the viewer, z up.
Pose lookAt(cv::Vec3d eye, cv::Vec3d target, double roll) {
    // Camera axes follow the image: x right, y down, z along the view.
    cv::Vec3d z = normalized(target - eye);
    // The small z part gives a usable up direction for level views, while a view straight down
    // still gets +y at the top of the frame.
    cv::Vec3d up(0, 1, 0.3);
    cv::Vec3d y = -(up - up.dot(z) * z);
    // Looking along the up vector leaves nothing to normalize, so a fixed direction is used
    // instead.
    if (cv::norm(y) < 1e-6) y = cv::Vec3d(0, -1, 0);
    y = normalized(y);
    cv::Vec3d x = y.cross(z);
    // Roll about the optical axis.
    const double c = std::cos(roll), s = std::sin(roll);
    cv::Vec3d xr = c * x + s * y, yr = -s * x + c * y;
    Pose p;
    // The rows are the camera's axes in world coordinates, so R * (w - C) is a point in camera
    // coordinates. The third row is the viewing direction, which renderView and render read back
    // from it.
    p.R = cv::Matx33d(xr[0], xr[1], xr[2], yr[0], yr[1], yr[2], z[0], z[1], z[2]);
    p.C = eye;
    return p;
}

// Serves panels and posters alike; posters use just the size and position.
struct Placed {
    std::string name;
    cv::Mat image;  // BGR reference
    double width = 0, height = 0;
    cv::Vec3d centre;
    double angle = 0;  // about the table's normal
    // A panel point (target frame, metres) on the table.
    cv::Vec3d toWorld(double x, double y) const {
        // Turns the point about the table normal and keeps z at 0, so panels have no thickness and
        // one homography covers the whole scene.
        const double c = std::cos(angle), s = std::sin(angle);
        return centre + cv::Vec3d(c * x - s * y, s * x + c * y, 0);
    }
    // Top left, top right, bottom right, bottom left as seen on the panel, whose y points up.
    // paste and the truth corners depend on this order.
    std::array<cv::Vec3d, 4> worldCorners() const {
        return {toWorld(-width / 2, height / 2), toWorld(width / 2, height / 2), toWorld(width / 2, -height / 2),
                toWorld(-width / 2, -height / 2)};
    }
};

cv::Point2d project(const Intrinsics& K, const Pose& pose, const cv::Vec3d& world, double* depth = nullptr) {
    // Needs a point with depth other than zero. With fx = 800 and cx = 319.5, a point 0.1 m to the
    // right at depth 0.4 m lands at x = 519.5.
    cv::Vec3d p = pose.R * (world - pose.C);
    if (depth) *depth = p[2];
    return {K.fx * p[0] / p[2] + K.cx, K.fy * p[1] / p[2] + K.cy};
}

void drawStar(cv::Mat& img, cv::Point c, int r, const cv::Scalar& colour) {
    std::vector<cv::Point> pts;
    for (int i = 0; i < 10; ++i) {
        // Ten vertices 36 degrees apart, alternating between the full radius and 0.45 of it, the
        // first pointing up.
        double a = i * kPi / 5, rr = (i % 2) ? r * 0.45 : r;
        pts.emplace_back(c.x + static_cast<int>(rr * std::sin(a)), c.y - static_cast<int>(rr * std::cos(a)));
    }
    cv::fillPoly(img, std::vector<std::vector<cv::Point>>{pts}, colour, cv::LINE_AA);
}

// The arguments of one call are evaluated in an order the language leaves open (g++ and clang
// take them differently), so values drawn from the generator are taken one statement at a
// time, the last coordinate first: a seed makes the same sequence whatever the compiler.
cv::Point randomPoint(cv::RNG& rng, cv::Rect area) {
    const int y = area.y + rng.uniform(0, area.height);
    const int x = area.x + rng.uniform(0, area.width);
    return {x, y};
}

cv::Scalar randomColour(cv::RNG& rng, int low, int high) {
    const int third = rng.uniform(low, high);
    const int second = rng.uniform(low, high);
    const int first = rng.uniform(low, high);
    return {static_cast<double>(first), static_cast<double>(second), static_cast<double>(third)};
}

// Random shapes in the panels' manner: the hard case for recognition.
void drawShapes(cv::Mat& img, cv::Rect area, cv::RNG& rng, int count, bool panelColours) {
    for (int i = 0; i < count; ++i) {
        cv::Point c = randomPoint(rng, area);
        // Between 2 and 6 % of the longer side, so 16 to 48 pixels in an 800 pixel area, and never
        // under 3, which keeps small shapes visible.
        int r = std::max(3, static_cast<int>(rng.uniform(0.02, 0.06) * std::max(area.width, area.height)));
        // In panel colours about one shape in three is red and the rest near black; colours are in
        // BGR order.
        cv::Scalar colour = panelColours ? (rng.uniform(0, 3) == 0 ? cv::Scalar(40, 30, 190) : cv::Scalar(10, 10, 10))
                                         : randomColour(rng, 0, 255);
        switch (rng.uniform(0, 5)) {
            case 0: cv::circle(img, c, r, colour, cv::FILLED, cv::LINE_AA); break;
            case 1: cv::circle(img, c, r, colour, std::max(2, r / 3), cv::LINE_AA); break;
            case 2: cv::rectangle(img, c - cv::Point(r, r), c + cv::Point(r, r), colour, cv::FILLED, cv::LINE_AA); break;
            case 3: drawStar(img, c, r, colour); break;
            default: {
                std::vector<cv::Point> tri = {c + cv::Point(0, -r), c + cv::Point(r, r), c + cv::Point(-r, r)};
                cv::fillPoly(img, std::vector<std::vector<cv::Point>>{tri}, colour, cv::LINE_AA);
            }
        }
    }
}

// A look-alike imitates the panels' layout, which tempts the tracker into false matches; the other
// kind is plain colourful clutter. Positions and sizes scale with the given size.
cv::Mat poster(cv::RNG& rng, cv::Size size, bool lookAlike) {
    cv::Mat img;
    if (lookAlike) {
        // White card, black frame, a title, a red rule, shapes, a footer and bars.
        img = cv::Mat(size, CV_8UC3, cv::Scalar(255, 255, 255));
        const int b = size.width / 50;
        cv::rectangle(img, cv::Rect(0, 0, size.width, size.height), cv::Scalar(0, 0, 0), b);
        static const char* titles[] = {"LIVER", "BRAIN", "STOP SIGN", "PLANETS", "BLUE CARD", "SPINE"};
        cv::putText(img, titles[rng.uniform(0, 6)], cv::Point(size.width / 18, size.height / 5),
                    cv::FONT_HERSHEY_DUPLEX, size.width / 300.0, cv::Scalar(0, 0, 0), std::max(2, size.width / 90),
                    cv::LINE_AA);
        cv::line(img, cv::Point(size.width / 18, size.height / 4), cv::Point(size.width * 17 / 18, size.height / 4),
                 cv::Scalar(40, 30, 190), std::max(2, size.height / 60));
        drawShapes(img, cv::Rect(size.width / 12, size.height * 3 / 10, size.width * 5 / 6, size.height * 6 / 10), rng, 40, true);
        cv::putText(img, "ZARVIK AR", cv::Point(size.width / 18, size.height * 15 / 16), cv::FONT_HERSHEY_SIMPLEX,
                    size.width / 900.0, cv::Scalar(0, 0, 0), 1, cv::LINE_AA);
        // Gaps of 3 to 7 pixels are drawn as the loop runs, so the number of bars varies with the
        // seed. At 800 pixels wide they span x from 533 to just under 755.
        for (int x = size.width * 2 / 3; x < size.width * 17 / 18; x += rng.uniform(3, 8))
            cv::line(img, cv::Point(x, size.height * 11 / 12), cv::Point(x, size.height * 19 / 20), cv::Scalar(0, 0, 0),
                     rng.uniform(1, 3));
    } else {
        img = cv::Mat(size, CV_8UC3);
        cv::Scalar base = randomColour(rng, 60, 230);
        img.setTo(base);
        drawShapes(img, cv::Rect(0, 0, size.width, size.height), rng, 30, false);
        cv::putText(img, "SALE", cv::Point(size.width / 10, size.height / 3), cv::FONT_HERSHEY_TRIPLEX,
                    size.width / 200.0, cv::Scalar(255, 255, 255) - base, 3, cv::LINE_AA);
    }
    return img;
}

cv::Mat tableTexture(cv::RNG& rng, cv::Size size) {
    // A wooden table: low-frequency colour noise stretched into grain, with fine speckle.
    cv::Mat coarse(size.height / 64 + 2, size.width / 8 + 2, CV_32FC1);
    // One noise cell covers about 8 columns but 64 rows, so after enlarging, brightness changes
    // quickly across x and slowly along y, which reads as grain. For the full table this is 46
    // rows by 489 columns.
    rng.fill(coarse, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat grain;
    cv::resize(coarse, grain, size, 0, 0, cv::INTER_CUBIC);
    cv::Mat fine(size, CV_32FC1);
    rng.fill(fine, cv::RNG::NORMAL, 0.0, 0.08);
    cv::GaussianBlur(fine, fine, cv::Size(0, 0), 1.5);
    cv::Mat v = grain * 0.6 + fine + 0.2;
    // The same value drives all three channels with different weights, so light and dark grain
    // keep a brown hue: 0.5 gives blue 75, green 115, red 155.
    std::vector<cv::Mat> ch = {v * 70 + 40, v * 110 + 60, v * 150 + 80};
    cv::Mat tex;
    cv::merge(ch, tex);
    tex.convertTo(tex, CV_8UC3);
    // Scattered small things: coins, pens, paper scraps.
    for (int i = 0; i < 120; ++i) {
        cv::Point c = randomPoint(rng, cv::Rect(0, 0, size.width, size.height));
        cv::Scalar colour = randomColour(rng, 0, 255);
        if (rng.uniform(0, 2)) {
            cv::circle(tex, c, rng.uniform(8, 40), colour, cv::FILLED, cv::LINE_AA);
        } else {
            const int thickness = rng.uniform(4, 14);
            // The line's end lies up to 150 pixels from its start along each axis, in any
            // direction.
            const cv::Point reach = randomPoint(rng, cv::Rect(-150, -150, 300, 300));
            cv::line(tex, c, c + reach, colour, thickness, cv::LINE_AA);
        }
    }
    return tex;
}

void paste(cv::Mat& tex, const cv::Mat& image, const std::array<cv::Point2f, 4>& quad) {
    // Shrink first with area averaging, then place with a sub-pixel warp.
    cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(quad.begin(), quad.end()));
    double side = std::max(cv::norm(quad[1] - quad[0]), cv::norm(quad[3] - quad[0]));
    cv::Mat src = image;
    // Linear interpolation would skip source pixels when shrinking a lot, leaving jagged detail. A
    // 2000 pixel image going onto a 520 pixel side is first reduced to 624, and the spare 20 %
    // keeps the warp from softening it.
    if (side * 1.2 < std::max(image.cols, image.rows)) {
        double f = side * 1.2 / std::max(image.cols, image.rows);
        cv::resize(image, src, cv::Size(), f, f, cv::INTER_AREA);
    }
    const float w = static_cast<float>(src.cols), h = static_cast<float>(src.rows);
    // Pixel centres sit at whole coordinates, so the image's outer edges are at -0.5 and w - 0.5.
    // toTexture uses the same convention; mixing the two would shift the panel by half a pixel
    // against its truth.
    std::vector<cv::Point2f> from = {{-0.5f, -0.5f}, {w - 0.5f, -0.5f}, {w - 0.5f, h - 0.5f}, {-0.5f, h - 0.5f}};
    std::vector<cv::Point2f> to(quad.begin(), quad.end());
    // Clipping must come before the shift below, because the warp draws into this region and its
    // coordinates start at the clipped corner.
    box &= cv::Rect(0, 0, tex.cols, tex.rows);
    for (auto& p : to) p -= cv::Point2f(static_cast<float>(box.x), static_cast<float>(box.y));
    cv::Mat H = cv::getPerspectiveTransform(from, to);
    cv::Mat roi = tex(box);
    // Leaves the texture alone where the image does not reach. A constant border would paint over
    // the table in the corners around a rotated panel.
    cv::warpPerspective(src, roi, H, roi.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
}

}  // namespace

// motionFromString searches this list, so a new motion can be chosen by name only once it is here
// and in toString.
const std::vector<Motion>& allMotions() {
    static const std::vector<Motion> all = {Motion::Approach, Motion::Pan,     Motion::Tilt,      Motion::Roll,
                                            Motion::Still,    Motion::Far,     Motion::FastPan,   Motion::Occlusion,
                                            Motion::Distractors, Motion::Overview};
    return all;
}

const char* toString(Motion m) {
    switch (m) {
        case Motion::Approach: return "approach";
        case Motion::Pan: return "pan";
        case Motion::Tilt: return "tilt";
        case Motion::Roll: return "roll";
        case Motion::Still: return "still";
        case Motion::Far: return "far";
        case Motion::FastPan: return "fast-pan";
        case Motion::Occlusion: return "occlusion";
        case Motion::Distractors: return "distractors";
        case Motion::Overview: return "overview";
    }
    return "?";
}

// Compares with the names toString gives, so both directions agree. *motion is left unchanged when
// nothing matches.
bool motionFromString(const std::string& name, Motion* motion) {
    for (Motion m : allMotions())
        if (name == toString(m)) {
            *motion = m;
            return true;
        }
    return false;
}

struct SequenceGenerator::Impl {
    SequenceOptions options;
    std::string error;
    std::vector<Placed> panels;
    std::vector<cv::Mat> texture;  // mip levels of the table
    // Index of the panel that several motions aim at; unused when there are no panels.
    int focus = 0;
    // An angle drawn from the seed that shifts camera paths, light and defocus, so that seeds
    // differ in more than layout.
    double phase = 0;

    cv::Point2f toTexture(const cv::Vec3d& w, int level) const {
        // Each level halves the scale, and y is flipped because texture rows run downwards. The
        // table's centre is at (1949.5, 1429.5) on level 0 and (974.5, 714.5) on level 1.
        const double s = kTexturePerMetre / (1 << level);
        return {static_cast<float>((w[0] + kTableWidth / 2) * s - 0.5), static_cast<float>((kTableHeight / 2 - w[1]) * s - 0.5)};
    }

    Intrinsics intrinsics(int scale) const {
        Intrinsics k = Intrinsics::fromFieldOfView(options.width, options.height, options.horizontalFovDegrees);
        k.fx *= scale;
        k.fy *= scale;
        // The centre is scaled from the image's edge, not from the middle of its first pixel:
        // 319.5 at scale 1 becomes 639.5 at scale 2, the middle of 1280 pixels.
        k.cx = scale * (k.cx + 0.5) - 0.5;
        k.cy = scale * (k.cy + 0.5) - 0.5;
        return k;
    }

    Pose poseAt(double time) const {
        // The last frame falls exactly on s = 1: with 91 frames at 30 fps the duration is 3 s, and
        // frame 45 gives s = 0.5. The lower bound keeps a single-frame sequence from dividing by
        // zero.
        const double duration = std::max(1.0, static_cast<double>(options.frames - 1)) / options.fps;
        // render asks for moments just before the first frame and just after the last, and these
        // hold the end poses.
        const double s = std::clamp(time / duration, 0.0, 1.0);
        const cv::Vec3d P = panels.empty() ? cv::Vec3d(0, 0, 0) : panels[static_cast<std::size_t>(focus)].centre;
        switch (options.motion) {
            case Motion::Approach: {
                // The height falls from 2.4 m to 0.3 m by equal ratios, not equal steps, so the
                // panel's growth on screen stays even. Halfway it is about 0.85 m.
                double h = 2.4 * std::pow(0.3 / 2.4, smooth(s));
                cv::Vec3d eye = P + cv::Vec3d(0.03 * std::sin(2 * kPi * s + phase), -0.25 * h, h);
                return lookAt(eye, P + cv::Vec3d(0.01 * std::sin(3 * s), 0, 0), 0.05 * std::sin(phase));
            }
            case Motion::Pan: {
                // Runs past both ends of the table, whose edges are at -0.75 and 0.75, so panels
                // enter and leave the view.
                double x = -0.9 + 1.8 * s;
                cv::Vec3d eye(x, P[1] - 0.12, 0.5);
                return lookAt(eye, cv::Vec3d(x + 0.04, P[1], 0), 0.03 * std::sin(2 * kPi * s));
            }
            case Motion::Tilt: {
                // Rises from 0 to 62 degrees and falls back, passing through the 45 to 60 degree
                // scoring band on both ways. The eye stays 0.42 m from the panel's centre, so for
                // that panel this angle is also the tilt in the truth.
                double tilt = (62.0 * std::sin(kPi * s)) * kPi / 180;
                double azimuth = phase + kPi * (s - 0.5);
                double d = 0.42;
                cv::Vec3d eye = P + d * cv::Vec3d(std::sin(tilt) * std::sin(azimuth), -std::sin(tilt) * std::cos(azimuth),
                                                  std::cos(tilt));
                return lookAt(eye, P, 0);
            }
            case Motion::Roll: {
                cv::Vec3d eye = P + cv::Vec3d(0.02, -0.05, 0.38);
                // One full turn about the optical axis, starting at the seed's angle.
                return lookAt(eye, P, 2 * kPi * smooth(s) + phase);
            }
            // Ignores the time, so any corner motion in the reports comes from the tracker or the
            // image effects.
            case Motion::Still: return lookAt(P + cv::Vec3d(0.03, -0.12, 0.42), P, 0.1);
            case Motion::Far: {
                // Climbs from 0.55 to 1.05 m. The eye sits back by 0.3 of its height, which keeps
                // the view at a constant 17 degrees or so from vertical.
                double h = 0.55 + 0.5 * smooth(s);
                cv::Vec3d look(-0.25 + 0.2 * std::sin(2 * kPi * s + phase), 0.05 * std::cos(2 * kPi * s), 0);
                return lookAt(look + cv::Vec3d(0, -0.3 * h, h), look, 0);
            }
            case Motion::FastPan: {
                // Two and a half swings of 0.2 m to either side. In a 3 s sequence the peak speed
                // is about 1 m/s, enough for strong motion blur.
                double x = P[0] + 0.2 * std::sin(2 * kPi * 2.5 * s + phase);
                cv::Vec3d eye(x, P[1] - 0.1, 0.42);
                return lookAt(eye, cv::Vec3d(x, P[1], 0), 0);
            }
            case Motion::Occlusion: {
                cv::Vec3d eye = P + cv::Vec3d(0.02 * std::sin(2 * kPi * s), -0.1, 0.4);
                return lookAt(eye, P, 0);
            }
            case Motion::Distractors: {
                // Looks at the right part of the table, where the constructor lays the posters at
                // x around 0.45 and 0.67.
                cv::Vec3d look(0.55, -0.3 + 0.6 * smooth(s), 0);
                return lookAt(look + cv::Vec3d(0.02, -0.12, 0.45), look, 0.1 * std::sin(phase));
            }
            case Motion::Overview: {
                // A nearly still, high view over the left part of the table, where the panels lie.
                cv::Vec3d look(-0.25 + 0.03 * std::sin(2 * kPi * s + phase), 0.18 + 0.02 * std::cos(2 * kPi * s), 0);
                return lookAt(look + cv::Vec3d(0.0, -0.08, 0.9), look, 0.05 * std::sin(2 * kPi * s));
            }
        }
        // Reached only with a value outside the enumeration.
        return lookAt(P + cv::Vec3d(0, 0, 0.5), P, 0);
    }

    // The hand, in frame pixels at the given scale, at a time; empty when there is none.
    std::vector<std::vector<cv::Point>> hand(double time, int scale) const {
        if (options.motion != Motion::Occlusion) return {};
        const double duration = std::max(1.0, static_cast<double>(options.frames - 1)) / options.fps;
        const double s = std::clamp(time / duration, 0.0, 1.0);
        const double W = options.width, H = options.height;
        // In from the left, over the panel up to half of it, back out.
        const double reach = std::sin(kPi * s);
        // In a 640 pixel frame the palm's centre goes from x = -224 to 256 and back, with a slight
        // drift up and down.
        const cv::Point2d palm(-0.35 * W + reach * 0.75 * W, 0.55 * H + 0.1 * H * std::sin(3 * s));
        auto pt = [&](double x, double y) {
            return cv::Point(static_cast<int>(scale * (palm.x + x)), static_cast<int>(scale * (palm.y + y)));
        };
        std::vector<std::vector<cv::Point>> shapes;
        std::vector<cv::Point> p;
        cv::ellipse2Poly(cv::Point(0, 0), cv::Size(static_cast<int>(0.18 * W), static_cast<int>(0.14 * H)), 0, 0, 360, 10, p);
        // The outline is made around the origin and then moved, so palm, fingers and arm share the
        // same offset and scale.
        for (auto& q : p) q = pt(q.x, q.y);
        shapes.push_back(p);
        // Four slanted bars to the right of the palm, 0.065 of the height apart and 0.05 high,
        // which leaves narrow gaps where the panel shows through.
        for (int f = 0; f < 4; ++f) {
            double y = -0.1 * H + f * 0.065 * H;
            shapes.push_back({pt(0.1 * W, y), pt(0.32 * W, y - 0.01 * H), pt(0.32 * W, y + 0.04 * H), pt(0.1 * W, y + 0.05 * H)});
        }
        // The arm is long enough to cross the left edge even at full reach, where its far end is
        // at 0.40 W - 0.6 W = -0.2 W.
        shapes.push_back({pt(-0.6 * W, -0.08 * H), pt(-0.1 * W, -0.1 * H), pt(-0.1 * W, 0.12 * H), pt(-0.6 * W, 0.1 * H)});
        return shapes;
    }

    cv::Mat renderView(const Pose& pose, int scale) const {
        const Intrinsics K = intrinsics(scale);
        const cv::Size size(options.width * scale, options.height * scale);
        // Choose the mip level from how many texture pixels a frame pixel covers in the middle.
        cv::Vec3d forward(pose.R(2, 0), pose.R(2, 1), pose.R(2, 2));
        // Distance along the view to the table: 0.5 m when looking straight down from 0.5 m. A
        // view that is level or points upwards never meets the table, so 1 m stands in.
        double along = forward[2] < -1e-3 ? -pose.C[2] / forward[2] : 1.0;
        double perPixel = kTexturePerMetre * along / K.fx;
        // Picks the level that leaves at most about 2.6 texture pixels per frame pixel, until the
        // coarsest is reached; more would shimmer. With fx = 800, a height of 2.4 m covers 7.8
        // pixels, and log2(7.8 / 1.3) = 2.58 gives level 2, where 1.95 remain.
        int level = std::clamp(static_cast<int>(std::floor(std::log2(std::max(1.0, perPixel / 1.3)))), 0,
                               static_cast<int>(texture.size()) - 1);
        // Table texture -> frame, from four table points well in front of the camera.
        std::vector<cv::Point2f> from, to;
        // A plane maps to the image by a homography, so four points settle it exactly. They form a
        // 0.2 m square around the spot the camera looks at, which keeps their depths positive in
        // the poses used here.
        for (auto [x, y] : {std::pair{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}) {
            cv::Vec3d w(pose.C[0] + x * 0.2 + forward[0] * along, pose.C[1] + y * 0.2 + forward[1] * along, 0);
            from.push_back(toTexture(w, level));
            cv::Point2d p = project(K, pose, w);
            to.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        }
        cv::Mat H = cv::getPerspectiveTransform(from, to);
        cv::Mat out;
        // What lies beyond the table's edge gets a plain dark colour.
        cv::warpPerspective(texture[static_cast<std::size_t>(level)], out, H, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                            cv::Scalar(35, 45, 55));
        return out;
    }

    TruthTarget truthOf(const Placed& p, const Pose& pose, const Pose& before, const Pose& after,
                        const cv::Mat& handMask) const {
        const Intrinsics K = intrinsics(1);
        TruthTarget t;
        t.name = p.name;
        auto corners = p.worldCorners();
        for (int i = 0; i < 4; ++i) {
            cv::Point2d c = project(K, pose, corners[i]);
            t.corners[i] = cv::Point2f(static_cast<float>(c.x), static_cast<float>(c.y));
            // The farthest any corner travels while the shutter is open, so turning and
            // approaching count as well as sliding. render derives its number of blur samples from
            // this.
            t.blurPixels = std::max(t.blurPixels, cv::norm(project(K, before, corners[i]) - project(K, after, corners[i])));
        }
        // The frame's outline uses pixel edges, half a pixel beyond the outer centres, so a panel
        // that covers the frame exactly has a share of 1.
        std::vector<cv::Point2f> quad(t.corners.begin(), t.corners.end()), frame = {
            {-0.5f, -0.5f}, {options.width - 0.5f, -0.5f}, {options.width - 0.5f, options.height - 0.5f}, {-0.5f, options.height - 0.5f}};
        std::vector<cv::Point2f> inside;
        const double area = std::abs(cv::contourArea(quad));
        const double inArea = area > 0 ? std::abs(cv::intersectConvexConvex(quad, frame, inside, true)) : 0;
        // Share of the panel's outline that is inside the frame, with the hand ignored; a quad
        // without area counts as out of view.
        t.inView = area > 0 ? inArea / area : 0;
        if (!handMask.empty() && inArea > 0) {
            cv::Mat m = cv::Mat::zeros(handMask.size(), CV_8U);
            std::vector<cv::Point> poly;
            for (auto& q : quad) poly.emplace_back(cvRound(q.x), cvRound(q.y));
            // Drawing clips at the mask's border, so the hand's share is taken of the part inside
            // the frame, not of the whole panel.
            cv::fillConvexPoly(m, poly, cv::Scalar(255));
            const int in = cv::countNonZero(m);
            t.occluded = in > 0 ? cv::countNonZero(m & handMask) / static_cast<double>(in) : 0;
        }
        // Visible area over frame area: 61440 pixels of a 640 by 480 frame with a quarter under
        // the hand give 46080 / 307200 = 0.15.
        t.frameShare = inArea * (1 - t.occluded) / (static_cast<double>(options.width) * options.height);
        const cv::Vec3d toCamera = normalized(pose.C - p.centre);
        // Angle between the table's normal and the line from the panel to the camera. The camera's
        // own direction does not enter, so a panel at the frame's edge has its own tilt.
        t.tiltDegrees = std::acos(std::clamp(toCamera[2], -1.0, 1.0)) * 180 / kPi;
        const double c = std::cos(p.angle), s = std::sin(p.angle);
        const cv::Matx33d worldFromTarget(c, -s, 0, s, c, 0, 0, 0, 1);
        // Pose of the panel in camera coordinates: its frame has x right, y up and z out of the
        // table, its origin is the panel's centre, and the translation is in metres.
        t.rotation = pose.R * worldFromTarget;
        t.translation = pose.R * (p.centre - pose.C);
        return t;
    }
};

SequenceGenerator::SequenceGenerator(const std::vector<TargetSpec>& targets, SequenceOptions options)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.options = options;
    // Lifts options to workable minimums, so later divisions by fps and by frame size hold. The
    // negated test catches NaN as well as zero and negative rates.
    m.options.frames = std::max(1, options.frames);
    m.options.width = std::max(16, options.width);
    m.options.height = std::max(16, options.height);
    if (!(m.options.fps > 0)) m.options.fps = 30;
    // The layout comes from this one generator in a fixed order of draws. Adding, removing or
    // moving a draw changes everything drawn after it, and with it the sequence of a given seed.
    cv::RNG rng(0x5eed0000u + options.seed);
    m.phase = rng.uniform(0.0, 2 * kPi);

    // Panels on a grid in the left of the table, in an order the seed shuffles.
    std::vector<int> order(targets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // A Fisher-Yates shuffle: the last open place swaps with a random one at or before it.
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[static_cast<std::size_t>(rng.uniform(0, static_cast<int>(i)))]);
    // The grid has 4 columns and 3 rows. With more than 12 targets the rest are left out, and the
    // shuffle decides which.
    for (std::size_t slot = 0; slot < order.size() && slot < 12; ++slot) {
        const TargetSpec& spec = targets[static_cast<std::size_t>(order[slot])];
        Placed p;
        p.name = spec.name;
        std::string why;
        p.image = readImageFile(spec.image, ImageColour::Bgr, &why);
        if (p.image.empty()) {
            m.error = "cannot read the image of target '" + spec.name + "': " + spec.image.string() + ": " + why;
            // Leaves without a texture, so render must not be called until ok() has been checked.
            return;
        }
        p.width = spec.widthMetres;
        p.height = spec.heightMetres;
        const int col = static_cast<int>(slot % 4), row = static_cast<int>(slot / 4);
        const double dy = rng.uniform(-0.02, 0.02);
        const double dx = rng.uniform(-0.015, 0.015);
        // Slot 5 is column 1, row 1, and so lies near (-0.375, 0.03). The random shifts and small
        // angles keep the grid from being perfectly regular.
        p.centre = cv::Vec3d(-0.62 + 0.245 * col + dx, 0.33 - 0.3 * row + dy, 0);
        p.angle = rng.uniform(-0.15, 0.15);
        m.panels.push_back(std::move(p));
    }
    // Limited to the first 8 slots, the two upper rows.
    if (!m.panels.empty()) m.focus = rng.uniform(0, std::min<int>(static_cast<int>(m.panels.size()), 8));

    const cv::Size texSize(static_cast<int>(kTableWidth * kTexturePerMetre), static_cast<int>(kTableHeight * kTexturePerMetre));
    cv::Mat tex = tableTexture(rng, texSize);
    // Posters on the right of the table, some in the panels' own style.
    for (int i = 0; i < 6; ++i) {
        // Posters 0, 2 and 4 are look-alikes and form the left of two columns. Their 3:4 shape
        // matches the 800 by 600 image, so nothing is stretched.
        const bool lookAlike = i % 2 == 0;
        const double w = lookAlike ? 0.18 : rng.uniform(0.14, 0.2), h = w * 0.75;
        cv::Mat img = poster(rng, cv::Size(800, 600), lookAlike);
        Placed d;
        d.width = w;
        d.height = h;
        d.centre = cv::Vec3d(0.45 + 0.22 * (i % 2) + rng.uniform(-0.01, 0.01), 0.38 - 0.3 * (i / 2), 0);
        d.angle = rng.uniform(-0.3, 0.3);
        std::array<cv::Point2f, 4> quad;
        auto wc = d.worldCorners();
        for (int k = 0; k < 4; ++k) quad[k] = m.toTexture(wc[k], 0);
        paste(tex, img, quad);
    }
    // Panels go on after the posters and the clutter, so nothing in the texture covers them and
    // the hand is the only occluder the truth has to know.
    for (auto& p : m.panels) {
        std::array<cv::Point2f, 4> quad;
        auto wc = p.worldCorners();
        for (int k = 0; k < 4; ++k) quad[k] = m.toTexture(wc[k], 0);
        paste(tex, p.image, quad);
    }
    m.texture.push_back(tex);
    // The coarser levels are made last, so they contain the pasted panels too. Each is smoothed
    // and halved, from 3900 pixels wide down to 122 at the sixth.
    while (m.texture.size() < 6) {
        cv::Mat down;
        cv::pyrDown(m.texture.back(), down);
        m.texture.push_back(down);
    }
}

SequenceGenerator::~SequenceGenerator() = default;
bool SequenceGenerator::ok() const { return impl_->error.empty(); }
const std::string& SequenceGenerator::error() const { return impl_->error; }
const SequenceOptions& SequenceGenerator::options() const { return impl_->options; }
// Valid for the frames render returns; the supersampled intermediate has its own.
Intrinsics SequenceGenerator::intrinsics() const { return impl_->intrinsics(1); }

cv::Mat SequenceGenerator::render(int index, TruthFrame* truth) {
    Impl& m = *impl_;
    const SequenceOptions& o = m.options;
    const double t = index / o.fps;
    // The shutter is open for 60 % of the frame interval, centred on the frame's time: 20 ms at 30
    // fps.
    const double exposure = 0.6 / o.fps;
    const Pose pose = m.poseAt(t), before = m.poseAt(t - exposure / 2), after = m.poseAt(t + exposure / 2);
    // A fresh generator per frame makes the result independent of which frames were rendered
    // before.
    cv::RNG rng(0xf00d0000u + o.seed * 7919u + static_cast<unsigned>(index));

    // The hand's mask at frame size, for the truth and for drawing.
    cv::Mat handMask;
    auto hand = m.hand(t, 1);
    if (!hand.empty()) {
        handMask = cv::Mat::zeros(o.height, o.width, CV_8U);
        // Drawn without smoothing, so the mask holds just 0 and 255, as counting and masked
        // copying need.
        cv::fillPoly(handMask, hand, cv::Scalar(255), cv::LINE_8);
    }

    TruthFrame frameTruth;
    frameTruth.index = index;
    frameTruth.t = t;
    double blur = 0;
    for (auto& p : m.panels) {
        bool inFront = true;
        for (auto& c : p.worldCorners()) {
            cv::Vec3d q = pose.R * (c - pose.C);
            // A corner behind the camera or almost in its plane would project to a meaningless
            // place, so the panel is dropped from the truth unless all four are at least 5 cm in
            // front.
            if (q[2] < 0.05) inFront = false;
        }
        if (!inFront) continue;
        TruthTarget tt = m.truthOf(p, pose, before, after, handMask);
        // Panels outside the frame are not in the truth, so the scorer treats a report of one as
        // not in view at all.
        if (tt.inView <= 0) continue;
        blur = std::max(blur, tt.blurPixels);
        frameTruth.targets.push_back(std::move(tt));
    }
    if (frameTruth.targets.empty()) {
        // Blur of the scene itself, from the middle of the frame.
        Pose a = before, b = after;
        cv::Vec3d forward(pose.R(2, 0), pose.R(2, 1), pose.R(2, 2));
        double along = forward[2] < -1e-3 ? -pose.C[2] / forward[2] : 1.0;
        cv::Vec3d w = pose.C + along * forward;
        // With no panel in view, the travel of the table point in the middle of the frame stands
        // in, so empty stretches are blurred like the rest.
        blur = cv::norm(project(m.intrinsics(1), a, w) - project(m.intrinsics(1), b, w));
    }

    cv::Mat image;
    // One sample per 1.5 pixels of blur, so the separate views merge into a smear: 20 pixels take
    // 14. The cap of 24 bounds the cost and is reached above 34.5 pixels.
    const int steps = o.effects ? std::clamp(static_cast<int>(std::ceil(blur / 1.5)), 1, 24) : 1;
    if (steps == 1) {
        cv::Mat big = m.renderView(pose, kSupersample);
        cv::resize(big, image, cv::Size(o.width, o.height), 0, 0, cv::INTER_AREA);
    } else {
        // Summed in floating point, since 8-bit sums would saturate after a few bright views.
        cv::Mat sum = cv::Mat::zeros(o.height, o.width, CV_32FC3);
        for (int k = 0; k < steps; ++k) {
            // Samples sit in the middle of equal slices of the exposure: two of them fall at a
            // quarter and three quarters of it. The average then stays centred on the pose used
            // for the truth.
            double tk = t - exposure / 2 + exposure * (k + 0.5) / steps;
            // No supersampling here, because averaging views that differ by small shifts already
            // smooths the edges.
            cv::Mat view = m.renderView(m.poseAt(tk), 1);
            cv::accumulate(view, sum);
        }
        sum.convertTo(image, CV_8UC3, 1.0 / steps);
    }
    // Painted after the motion blur, so its edge matches the mask used for the truth, and before
    // the light and lens effects, so these apply to it as well.
    if (!hand.empty()) {
        cv::Mat skin(image.size(), CV_8UC3, cv::Scalar(120, 150, 205));
        cv::Mat noise(image.size(), CV_8UC3);
        rng.fill(noise, cv::RNG::NORMAL, 0, 8);
        skin += noise;
        skin.copyTo(image, handMask);
    }

    if (o.effects) {
        // Light: a slow change of exposure and a gradient across the frame.
        const double s = index / std::max(1.0, o.frames - 1.0);
        // Brightness swings between 0.78 and 1.22 over 1.3 cycles of the sequence.
        const double gain = 1.0 + 0.22 * std::sin(2 * kPi * (1.3 * s) + m.phase);
        cv::Mat shade(image.size(), CV_32F);
        const double gx = 0.15 * std::cos(m.phase), gy = 0.15 * std::sin(m.phase);
        for (int y = 0; y < shade.rows; ++y) {
            float* row = shade.ptr<float>(y);
            for (int x = 0; x < shade.cols; ++x) {
                double u = (x - shade.cols / 2.0) / shade.cols, v = (y - shade.rows / 2.0) / shade.rows;
                // u and v run from about -0.5 to 0.5. The squared term darkens towards the
                // corners, by 0.175 at the very corner before the gain.
                row[x] = static_cast<float>(gain * (1.0 + gx * u + gy * v - 0.35 * (u * u + v * v)));
            }
        }
        cv::Mat f;
        // Stays in floating point until all effects are in, so values below 0 or above 255 are
        // clipped once, at the end.
        image.convertTo(f, CV_32FC3);
        cv::Mat shade3;
        cv::merge(std::vector<cv::Mat>{shade, shade, shade}, shade3);
        f = f.mul(shade3);
        // Defocus: mostly sharp, soft at times, softest close up.
        double sigma = std::max(0.0, 1.4 * std::sin(2 * kPi * s * 0.8 + m.phase) - 0.4);
        // Applied only where the sine exceeds 0.5; at its peak sigma is 1.0.
        if (sigma > 0.3) cv::GaussianBlur(f, f, cv::Size(0, 0), sigma);
        // Added after the defocus, which would otherwise smooth it away, just as sensor noise
        // comes after the lens.
        cv::Mat noise(f.size(), CV_32FC3);
        rng.fill(noise, cv::RNG::NORMAL, 0, 3.0);
        f += noise;
        f.convertTo(image, CV_8UC3);
        // Compression comes last, as in a camera, so it also works on the noise. Quality is 55 to
        // 91, the upper bound being exclusive.
        image = jpegRoundTrip(image, rng.uniform(55, 92));
    }
    if (truth) *truth = std::move(frameTruth);
    return image;
}

// One JSON object without a line break. The keys are the ones readTruth looks up, and a
// measurement renamed here would silently read as 0 there; position and rotation are not read back
// by it.
std::string truthLine(const TruthFrame& f) {
    std::ostringstream o;
    // Six significant digits: a corner at 319.4567 is written as 319.457, far finer than the 5
    // pixel scoring limit.
    o.precision(6);
    o << "{\"frame\": " << f.index << ", \"t\": " << f.t << ", \"targets\": [";
    for (std::size_t i = 0; i < f.targets.size(); ++i) {
        const auto& t = f.targets[i];
        o << (i ? ", " : "") << "{\"name\": " << jsonString(t.name) << ", \"corners\": [";
        for (int k = 0; k < 4; ++k) o << (k ? ", " : "") << "[" << t.corners[k].x << ", " << t.corners[k].y << "]";
        const auto q = quaternionOf(t.rotation);
        o << "], \"in_view\": " << t.inView << ", \"occluded\": " << t.occluded << ", \"frame_share\": " << t.frameShare
          << ", \"tilt\": " << t.tiltDegrees << ", \"blur\": " << t.blurPixels << ", \"position\": [" << t.translation[0]
          << ", " << t.translation[1] << ", " << t.translation[2] << "], \"rotation\": [" << q[0] << ", " << q[1] << ", "
          << q[2] << ", " << q[3] << "]}";
    }
    o << "]}";
    return o.str();
}

// Writes frames and truth lines in step. A failure stops at once and leaves what was already
// written in the folder.
bool writeSequence(SequenceGenerator& g, const fs::path& folder, std::string* error) {
    std::error_code ec;
    // An existing folder is not an error, so a sequence can be written over an earlier one; frames
    // beyond the new count stay.
    fs::create_directories(folder / "frames", ec);
    if (ec) {
        if (error) *error = "cannot create " + (folder / "frames").string() + ": " + ec.message();
        return false;
    }
    std::ofstream truth(folder / "truth.jsonl", std::ios::trunc);
    if (!truth) {
        if (error) *error = "cannot write " + (folder / "truth.jsonl").string();
        return false;
    }
    for (int i = 0; i < g.options().frames; ++i) {
        TruthFrame f;
        cv::Mat image = g.render(i, &f);
        char name[32];
        // Zero padding makes the names sort in frame order.
        std::snprintf(name, sizeof name, "%06d.png", i);
        if (!writePngFile(folder / "frames" / name, image, error)) return false;
        truth << truthLine(f) << "\n";
    }
    // Forces buffered lines out, so a write error shows in the check below and not unseen when the
    // stream is destroyed.
    truth.flush();
    if (!truth) {
        if (error) *error = "cannot write " + (folder / "truth.jsonl").string();
        return false;
    }
    return true;
}

}  // namespace zk::vision::synth
