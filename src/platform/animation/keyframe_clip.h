#pragma once
// A keyframed animation clip with glTF 2.0 animation semantics: channels on objects addressed by
// a path of names from the animated object, each a list of key times and values sampled with
// STEP, LINEAR or CUBICSPLINE interpolation. The file format is docs/animation-format.md.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zk {

enum class ChannelProperty {
    Translation,     // local position, 3 values
    Rotation,        // local rotation quaternion x, y, z, w (glTF order), 4 values
    Scale,           // local scale, 3 values
    Weights,         // morph-target weights of the object's Renderer, N values
    Active,          // the object's active flag, 1 value (> 0.5 is active), always STEP
    Color,           // the object's material colour (or UI graphic colour), r, g, b, a
    Alpha,           // alpha of that colour alone, 1 value
    LightIntensity,  // intensity of the object's Light, 1 value
};

enum class Interpolation { Step, Linear, CubicSpline };

struct AnimationChannel {
    std::string path;  // "" is the animated object itself; "Markers/Left" a descendant
    ChannelProperty property = ChannelProperty::Translation;
    Interpolation interpolation = Interpolation::Linear;
    std::vector<float> times;   // seconds, strictly increasing
    // `width` floats per key; CUBICSPLINE keys hold in-tangent, value, out-tangent (3 x width).
    std::vector<float> values;
    int width = 3;

    // Writes the channel's value at time t (`width` floats) into out; t before the first key
    // holds the first value and after the last the last one. `hint`, when given, keeps the key
    // found last time, so a clock that moves forward finds its key without a search.
    void sample(float t, float* out, std::size_t* hint = nullptr) const;

    // Readies a channel built in code as reading a file does: rotation keys made unit length
    // and the spherical interpolation's angles worked out once per key interval.
    void prepare();

    // Per LINEAR rotation interval: the angle, its cosine, 1 / its sine and the sign that takes
    // the shorter way; empty until prepare().
    std::vector<float> slerpTable;
};

struct KeyframeClip {
    std::string name;
    float length = 0.0f;  // seconds; at least the last key time of any channel
    std::vector<AnimationChannel> channels;

    // Parses a clip (a JSON object, docs/animation-format.md); throws std::runtime_error naming
    // the channel and the problem on bad input.
    static std::shared_ptr<KeyframeClip> fromJson(const nlohmann::json& doc, const std::string& origin);
    static std::shared_ptr<KeyframeClip> parse(std::string_view bytes, const std::string& origin);
    // The clip in the file format; fromJson reads it back to the same clip.
    nlohmann::json toJson() const;
};

// The number of floats a property takes per key (Weights: 0, it takes the file's width).
int propertyWidth(ChannelProperty p);
std::optional<ChannelProperty> propertyFromName(std::string_view name);
const char* propertyName(ChannelProperty p);
std::optional<Interpolation> interpolationFromName(std::string_view name);

}  // namespace zk
