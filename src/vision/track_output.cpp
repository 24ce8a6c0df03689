/*
 * Turns one FrameResult into JSON text. writeTrackLines drives the rest: number() formats the
 * measured values, jsonString() quotes the target name and quaternionOf() reduces the rotation
 * matrix to four numbers. Nothing is kept between calls, so the output follows the order of the
 * calls and of result.targets.
 */
#include "vision/track_output.h"

#include <cmath>
#include <cstdio>

namespace zk::vision {

namespace {

// JSON has no NaN or infinity, so both become 0. Trailing zeros are cut: 1.500 gives 1.5, and
// 2.000 loses its point too and gives 2.
std::string number(double v, int decimals) {
    if (!std::isfinite(v)) return "0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    std::string s = buffer;
    // Without this test a number printed with no decimals would lose real zeros: 100 would become
    // 1.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // -0.001 at two decimals prints as -0.00, which the loop cuts to -0.
    return s == "-0" ? "0" : s;
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // Unsigned, because a negative char would pass the c < 0x20 test below; bytes of UTF-8
    // sequences go through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Each branch derives first the component that is large for its case, so the divisor stays away
// from zero. A half turn about z has the diagonal -1, -1, 1 and trace -1: the last branch gets s =
// 4, z = 1 and w = 0.
std::array<double, 4> quaternionOf(const cv::Matx33d& R) {
    double x, y, z, w;
    const double trace = R(0, 0) + R(1, 1) + R(2, 2);
    if (trace > 0) {
        double s = 0.5 / std::sqrt(trace + 1.0);
        w = 0.25 / s;
        x = (R(2, 1) - R(1, 2)) * s;
        y = (R(0, 2) - R(2, 0)) * s;
        z = (R(1, 0) - R(0, 1)) * s;
    } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
        double s = 2.0 * std::sqrt(1.0 + R(0, 0) - R(1, 1) - R(2, 2));
        w = (R(2, 1) - R(1, 2)) / s;
        x = 0.25 * s;
        y = (R(0, 1) + R(1, 0)) / s;
        z = (R(0, 2) + R(2, 0)) / s;
    } else if (R(1, 1) > R(2, 2)) {
        double s = 2.0 * std::sqrt(1.0 + R(1, 1) - R(0, 0) - R(2, 2));
        w = (R(0, 2) - R(2, 0)) / s;
        x = (R(0, 1) + R(1, 0)) / s;
        y = 0.25 * s;
        z = (R(1, 2) + R(2, 1)) / s;
    } else {
        double s = 2.0 * std::sqrt(1.0 + R(2, 2) - R(0, 0) - R(1, 1));
        w = (R(1, 0) - R(0, 1)) / s;
        x = (R(0, 2) + R(2, 0)) / s;
        y = (R(1, 2) + R(2, 1)) / s;
        z = 0.25 * s;
    }
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    // Written as a negation so that a NaN length also ends here, as no rotation.
    if (!(n > 0)) return {0, 0, 0, 1};
    if (w < 0) { x = -x; y = -y; z = -z; w = -w; }  // one sign for one rotation
    return {x / n, y / n, z / n, w / n};
}

void writeTrackLines(std::ostream& out, long frameIndex, double timestamp, const FrameResult& result) {
    out << "{\"frame\": " << frameIndex << ", \"t\": " << number(timestamp, 6) << ", \"ms\": " << number(result.milliseconds, 3)
        << "}\n";
    for (auto& t : result.targets) {
        out << "{\"frame\": " << frameIndex << ", \"target\": " << jsonString(t.name) << ", \"status\": \"" << toString(t.state)
            << "\", \"corners\": [";
        for (int i = 0; i < 4; ++i)
            out << (i ? ", " : "") << "[" << number(t.corners[i].x, 2) << ", " << number(t.corners[i].y, 2) << "]";
        const auto q = quaternionOf(t.rotation);
        out << "], \"position\": [" << number(t.translation[0], 5) << ", " << number(t.translation[1], 5) << ", "
            << number(t.translation[2], 5) << "], \"rotation\": [" << number(q[0], 6) << ", " << number(q[1], 6) << ", "
            << number(q[2], 6) << ", " << number(q[3], 6) << "]}\n";
    }
}

}  // namespace zk::vision
