/*
 * Reads keyframe clips from JSON, samples their channels and writes them back as JSON. parse()
 * hands its document to fromJson(), which checks every field, flattens the keys into one float
 * array per channel and calls prepare() on each. sample() relies on what that loading ensures:
 * times that strictly increase, a width of at least 1 and values that match the number of keys.
 * prepare() brings rotation keys to unit length and tabulates the slerp terms, so it has to run
 * again whenever a channel's keys change.
 */
#include "platform/animation/keyframe_clip.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

namespace zk {

namespace {

// Stores x, y, z, w, the order of a rotation key, and scales to unit length first.
void writeQuat(const glm::quat& q, float* out) {
    const glm::quat n = glm::normalize(q);
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    out[3] = n.w;
}

// The glm constructor takes w first, which is the last of the four stored floats.
glm::quat readQuat(const float* p) { return glm::quat(p[3], p[0], p[1], p[2]); }

}  // namespace

// Floats per key. 0 for Weights means that the width is open: fromJson() takes it from the
// channel's first value.
int propertyWidth(ChannelProperty p) {
    switch (p) {
        case ChannelProperty::Translation:
        case ChannelProperty::Scale: return 3;
        case ChannelProperty::Rotation:
        case ChannelProperty::Color: return 4;
        case ChannelProperty::Weights: return 0;
        case ChannelProperty::Active:
        case ChannelProperty::Alpha:
        case ChannelProperty::LightIntensity: return 1;
    }
    return 1;
}

// Names match exactly, including case. The list must agree with propertyName(), or a clip written
// by toJson() could not be read again.
std::optional<ChannelProperty> propertyFromName(std::string_view n) {
    if (n == "translation") return ChannelProperty::Translation;
    if (n == "rotation") return ChannelProperty::Rotation;
    if (n == "scale") return ChannelProperty::Scale;
    if (n == "weights") return ChannelProperty::Weights;
    if (n == "active") return ChannelProperty::Active;
    if (n == "color") return ChannelProperty::Color;
    if (n == "alpha") return ChannelProperty::Alpha;
    if (n == "lightIntensity") return ChannelProperty::LightIntensity;
    return std::nullopt;
}

const char* propertyName(ChannelProperty p) {
    switch (p) {
        case ChannelProperty::Translation: return "translation";
        case ChannelProperty::Rotation: return "rotation";
        case ChannelProperty::Scale: return "scale";
        case ChannelProperty::Weights: return "weights";
        case ChannelProperty::Active: return "active";
        case ChannelProperty::Color: return "color";
        case ChannelProperty::Alpha: return "alpha";
        case ChannelProperty::LightIntensity: return "lightIntensity";
    }
    return "translation";
}

std::optional<Interpolation> interpolationFromName(std::string_view n) {
    if (n == "STEP") return Interpolation::Step;
    if (n == "LINEAR") return Interpolation::Linear;
    if (n == "CUBICSPLINE") return Interpolation::CubicSpline;
    return std::nullopt;
}

// Writes `width` floats to out, which must have room for them; a channel without keys leaves out
// untouched. Times before the first key or after the last give that key's value. The hint is
// optional and only saves a search: any number in it is checked before use.
void AnimationChannel::sample(float t, float* out, std::size_t* hint) const {
    const std::size_t n = times.size();
    const std::size_t w = static_cast<std::size_t>(width);
    // A cubic key takes three slots of w floats: in-tangent, value, out-tangent. With w = 4 the
    // value of key 2 starts at (3 * 2 + 1) * 4 = 28, while in the other modes it starts at 2 * 4 =
    // 8.
    const bool cubic = interpolation == Interpolation::CubicSpline;
    // The value (not a tangent) of key k.
    auto value = [&](std::size_t k) { return values.data() + (cubic ? (3 * k + 1) * w : k * w); };
    if (n == 0) return;
    if (n == 1 || t <= times.front()) {
        std::copy_n(value(0), w, out);
        return;
    }
    // After this test t lies strictly between the first and the last time, so the key k found
    // below has a successor.
    if (t >= times.back()) {
        std::copy_n(value(n - 1), w, out);
        return;
    }
    // The key k with times[k] <= t < times[k + 1]: the hinted one or its successor, else searched.
    std::size_t k = hint ? *hint : 0;
    // With times 0, 1, 2, 3 and t = 2.5, a hint of 1 fails the first test and moves on to 2. A
    // hint of 0 fails both, and upper_bound finds index 3, less 1 is 2. A clip that starts over
    // takes the search as well. The bounds are tested before times[] is read, so a hint that is
    // too large does no harm.
    if (!(k + 1 < n && times[k] <= t && t < times[k + 1])) {
        if (k + 2 < n && times[k + 1] <= t && t < times[k + 2]) ++k;
        else k = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    }
    if (hint) *hint = k;
    const float t0 = times[k];
    const float td = times[k + 1] - t0;
    // s runs from 0 up to but not including 1. The division needs td above 0, which strictly
    // increasing times give.
    const float s = (t - t0) / td;
    const float* v0 = value(k);
    const float* v1 = value(k + 1);

    switch (interpolation) {
        case Interpolation::Step: std::copy_n(v0, w, out); return;
        case Interpolation::Linear:
            if (property == ChannelProperty::Rotation) {
                // Without a table of the right size, such as on a channel that was never prepared,
                // the glm slerp below does the work.
                if (slerpTable.size() == 4 * (n - 1)) {
                    // sin((1 - s) a) / sin a and sin(s a) / sin a from one sine and cosine of s a.
                    const float* e = slerpTable.data() + 4 * k;
                    float w0 = 1.0f - s, w1 = s;
                    // An entry holds the angle, its cosine, 1 / sine and the sign. For keys whose
                    // angle is 90 degrees with s = 0.5, w1 = sin 45 = 0.707 and w0 = 0.707 - 0 *
                    // 0.707 = 0.707. A third field of 0 leaves the plain weights 1 - s and s.
                    if (e[2] > 0.0f) {
                        const float sn = std::sin(s * e[0]), cs = std::cos(s * e[0]);
                        w1 = sn * e[2];
                        w0 = cs - e[1] * w1;
                    }
                    // q and -q are the same rotation; a sign of -1 flips the second key so that
                    // the blend takes the shorter way.
                    w1 *= e[3];
                    for (std::size_t i = 0; i < 4; ++i) out[i] = w0 * v0[i] + w1 * v1[i];
                    if (e[2] == 0.0f) writeQuat(readQuat(out), out);  // keys too close for the angle: a normalised lerp
                    return;
                }
                // glm::slerp expects unit quaternions, and here the keys may not have been
                // normalised by prepare().
                writeQuat(glm::slerp(glm::normalize(readQuat(v0)), glm::normalize(readQuat(v1)), s), out);
                return;
            }
            for (std::size_t i = 0; i < w; ++i) out[i] = v0[i] + (v1[i] - v0[i]) * s;
            return;
        case Interpolation::CubicSpline: {
            // Hermite spline with the out-tangent of key k and the in-tangent of key k + 1, both
            // scaled by the key interval (glTF 2.0, Appendix C).
            const float* b0 = values.data() + (3 * k + 2) * w;
            // With w = 1 and k = 0 the out-tangent is at index 2, this in-tangent at 3 and the
            // next key's value at 4.
            const float* a1 = values.data() + (3 * (k + 1)) * w;
            const float s2 = s * s, s3 = s2 * s;
            // At s = 0.5 the four weights are 0.5, 0.125, 0.5 and -0.125; at s = 0 only h00 is
            // left, so the curve passes through the key.
            const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
            for (std::size_t i = 0; i < w; ++i) out[i] = h00 * v0[i] + h10 * td * b0[i] + h01 * v1[i] + h11 * td * a1[i];
            // Blending the four components separately does not keep unit length, so the result is
            // normalised.
            if (property == ChannelProperty::Rotation) writeQuat(readQuat(out), out);
            return;
        }
    }
}

// Rewrites rotation keys in place and rebuilds the table from them. Cubic channels are left out:
// their tangents lie between the values, so a step of 4 floats per key would hit the wrong data,
// and tangents must not be normalised.
void AnimationChannel::prepare() {
    slerpTable.clear();
    if (property != ChannelProperty::Rotation || width != 4 || interpolation == Interpolation::CubicSpline) return;
    for (std::size_t k = 0; k < times.size(); ++k) {
        float* q = values.data() + 4 * k;
        const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        // A key of length 0 is left as it is, to avoid a division by 0.
        if (len > 0.0f)
            for (int c = 0; c < 4; ++c) q[c] /= len;
    }
    for (std::size_t k = 0; k + 1 < times.size(); ++k) {
        const float* a = values.data() + 4 * k;
        const float* b = a + 4;
        // For unit quaternions the dot product is the cosine of the angle between them, which is
        // why all keys are normalised first. A product of -0.5 gives sign -1, c = 0.5, an angle of
        // 1.047 and 1 / sine = 1.155.
        float c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        const float sign = c < 0.0f ? -1.0f : 1.0f;
        // Rounding can push the product slightly above 1, for which acos would return NaN.
        c = std::min(1.0f, std::abs(c));
        const float angle = std::acos(c);
        const float sine = std::sin(angle);
        // Nearly equal keys: 1 / sin would blow up, a normalised lerp is exact enough.
        slerpTable.insert(slerpTable.end(), {angle, c, sine > 1e-4f ? 1.0f / sine : 0.0f, sign});
    }
}

std::shared_ptr<KeyframeClip> KeyframeClip::fromJson(const nlohmann::json& doc, const std::string& origin) {
    // fail() always throws, and so does bad() below; the code after each check relies on that. The
    // clip under construction is simply dropped.
    auto fail = [&](const std::string& why) { throw std::runtime_error(origin + ": " + why); };
    if (!doc.is_object()) fail("a clip is a JSON object with \"channels\"");
    auto clip = std::make_shared<KeyframeClip>();
    if (doc.contains("name")) {
        if (!doc["name"].is_string()) fail("\"name\" is not a string");
        clip->name = doc["name"].get<std::string>();
    }
    if (!doc.contains("channels") || !doc["channels"].is_array()) fail("a clip needs a \"channels\" list");
    float lastKey = 0.0f;
    for (std::size_t i = 0; i < doc["channels"].size(); ++i) {
        const auto& c = doc["channels"][i];
        const std::string where = "channel " + std::to_string(i);
        auto bad = [&](const std::string& why) { fail(where + ": " + why); };
        if (!c.is_object()) bad("is not an object");
        AnimationChannel ch;
        if (c.contains("path")) {
            if (!c["path"].is_string()) bad("\"path\" is not a string");
            ch.path = c["path"].get<std::string>();
        }
        if (!c.contains("property") || !c["property"].is_string()) bad("needs a \"property\"");
        auto prop = propertyFromName(c["property"].get<std::string>());
        if (!prop) bad("unknown property \"" + c["property"].get<std::string>() + "\"");
        ch.property = *prop;
        if (c.contains("interpolation")) {
            if (!c["interpolation"].is_string()) bad("\"interpolation\" is not a string");
            auto interp = interpolationFromName(c["interpolation"].get<std::string>());
            if (!interp) bad("unknown interpolation \"" + c["interpolation"].get<std::string>() + "\" (STEP, LINEAR or CUBICSPLINE)");
            ch.interpolation = *interp;
        }
        // A flag cannot be blended: it switches at its keys.
        if (ch.property == ChannelProperty::Active) ch.interpolation = Interpolation::Step;

        if (!c.contains("times") || !c["times"].is_array() || c["times"].empty()) bad("needs a non-empty \"times\" list");
        for (const auto& t : c["times"]) {
            if (!t.is_number()) bad("a time is not a number");
            const float v = t.get<float>();
            if (!std::isfinite(v) || v < 0.0f) bad("a time is negative or not finite");
            // The comparison is made on floats, so 1.0 and 1.00000001 count as equal and are
            // refused; otherwise sample() would divide by an interval of 0.
            if (!ch.times.empty() && v <= ch.times.back()) bad("times must increase");
            ch.times.push_back(v);
        }
        if (!c.contains("values") || !c["values"].is_array()) bad("needs a \"values\" list");
        // Read after the override for Active, so a flag needs one value per key even when the file
        // says CUBICSPLINE. A cubic channel with 4 keys needs 12 entries: in-tangent, value and
        // out-tangent for each key.
        const std::size_t perKey = ch.interpolation == Interpolation::CubicSpline ? 3 : 1;
        const auto& vals = c["values"];
        if (vals.size() != ch.times.size() * perKey)
            bad("has " + std::to_string(vals.size()) + " values for " + std::to_string(ch.times.size()) + " keys (expected " +
                std::to_string(ch.times.size() * perKey) + ")");
        int width = propertyWidth(ch.property);
        for (const auto& v : vals) {
            // A key is a number (one-float properties, booleans for the active flag) or a list.
            std::vector<float> key;
            if (v.is_boolean()) key.push_back(v.get<bool>() ? 1.0f : 0.0f);
            else if (v.is_number()) key.push_back(v.get<float>());
            else if (v.is_array()) {
                for (const auto& x : v) {
                    if (!x.is_number()) bad("a value is not a number");
                    key.push_back(x.get<float>());
                }
            } else {
                bad("a value is neither a number nor a list of numbers");
            }
            for (float x : key)
                if (!std::isfinite(x)) bad("a value is not finite");
            // For Weights the first entry sets the width: after [0, 1, 0] each further entry must
            // have 3 numbers. An empty first list leaves the width at 0 and is refused by the next
            // test.
            if (width == 0) width = static_cast<int>(key.size());
            if (static_cast<int>(key.size()) != width || width == 0)
                bad("a value has " + std::to_string(key.size()) + " numbers (expected " + std::to_string(width) + ")");
            ch.values.insert(ch.values.end(), key.begin(), key.end());
        }
        ch.width = width;
        // Checked before prepare(), which cannot bring a zero key to unit length. Cubic channels
        // are skipped because their entries include tangents, which may well be zero.
        if (ch.property == ChannelProperty::Rotation && ch.interpolation != Interpolation::CubicSpline)
            for (std::size_t k = 0; k < ch.times.size(); ++k) {
                const float* q = ch.values.data() + 4 * k;
                if (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] < 1e-12f) bad("a rotation key is not a quaternion (length 0)");
            }
        ch.prepare();
        lastKey = std::max(lastKey, ch.times.back());
        clip->channels.push_back(std::move(ch));
    }
    clip->length = lastKey;
    if (doc.contains("length")) {
        if (!doc["length"].is_number() || !std::isfinite(doc["length"].get<float>()) || doc["length"].get<float>() < 0.0f)
            fail("\"length\" is not a non-negative number");
        // The length can extend a clip but not cut off keys. With the last key at 1.5, a length of
        // 1 becomes 1.5, while 2 is kept and the last pose holds for the final half second.
        clip->length = std::max(lastKey, doc["length"].get<float>());
    }
    return clip;
}

// Produces a document that fromJson() accepts. Rotation keys come out as prepare() left them, so
// at unit length rather than as they stood in the source file, except in cubic channels.
nlohmann::json KeyframeClip::toJson() const {
    nlohmann::json channelsOut = nlohmann::json::array();
    for (const auto& ch : channels) {
        nlohmann::json values = nlohmann::json::array();
        const std::size_t w = static_cast<std::size_t>(ch.width);
        // Cuts the flat array back into entries of w floats; a cubic channel gives three entries
        // per key, as the reader expects. The width must be at least 1, or i would not advance.
        for (std::size_t i = 0; i + w <= ch.values.size(); i += w) {
            // Single floats are written bare. A flag comes out as 1 or 0 instead of true or false,
            // which the reader also takes.
            if (w == 1) values.push_back(ch.values[i]);
            else values.push_back(std::vector<float>(ch.values.begin() + static_cast<long>(i), ch.values.begin() + static_cast<long>(i + w)));
        }
        const char* interp = ch.interpolation == Interpolation::Step ? "STEP" : ch.interpolation == Interpolation::Linear ? "LINEAR" : "CUBICSPLINE";
        channelsOut.push_back({{"path", ch.path}, {"property", propertyName(ch.property)}, {"interpolation", interp}, {"times", ch.times},
                               {"values", std::move(values)}});
    }
    return {{"name", name}, {"length", length}, {"channels", std::move(channelsOut)}};
}

std::shared_ptr<KeyframeClip> KeyframeClip::parse(std::string_view bytes, const std::string& origin) {
    // Parsing without exceptions lets bad JSON be reported as runtime_error with the origin in
    // front, like the other errors here; the JSON library's own exceptions are not of that type.
    nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, false);
    if (doc.is_discarded()) throw std::runtime_error(origin + ": not valid JSON");
    return fromJson(doc, origin);
}

}  // namespace zk
