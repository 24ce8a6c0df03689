// Keyframe sampling: values at chosen times worked out by hand from the keys, for each
// interpolation, the edges at the first and last key, and the clip file's errors.

#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/animation/keyframe_clip.h"

namespace zk {
namespace {

// The second argument is the name the parser puts into its error messages, where the test of bad
// clips looks for it. A bad clip makes this throw std::runtime_error.
std::shared_ptr<KeyframeClip> clipOf(const char* text) { return KeyframeClip::parse(text, "test.clip.json"); }

// sample writes ch.width floats through the bare pointer, so the vector gets that size first. The
// width is 4 for a rotation and 1 for alpha, and for weights it follows from the keys.
std::vector<float> at(const AnimationChannel& ch, float t) {
    std::vector<float> out(static_cast<std::size_t>(ch.width));
    ch.sample(t, out.data());
    return out;
}

// The size check comes first because the loop indexes want by got's size. ASSERT_EQ leaves only
// this helper, so the calling test goes on to its next case.
void expectNear(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "component " << i;
}

TEST(KeyframeSampling, TranslationAndScaleAtChosenTimes) {
    // A CUBICSPLINE channel lists three entries for each key: in-tangent, value, out-tangent. The
    // first key here has value (0, 1, 1) and out-tangent (1, 0, 0), the second in-tangent 0 and
    // value (4, 1, 1). With equal ends and no tangents, y and z stay at 1 throughout.
    auto clip = clipOf(R"({"name": "move", "channels": [
        {"property": "translation", "times": [0, 1, 3], "values": [[0, 0, 0], [2, 0, 0], [2, 4, 0]]},
        {"property": "translation", "interpolation": "STEP", "times": [0, 1, 3], "values": [[0, 0, 0], [2, 0, 0], [2, 4, 0]]},
        {"property": "scale", "interpolation": "CUBICSPLINE", "times": [0, 2],
         "values": [[0, 0, 0], [0, 1, 1], [1, 0, 0],   [0, 0, 0], [4, 1, 1], [0, 0, 0]]}]})");
    ASSERT_EQ(clip->channels.size(), 3u);
    // No length is given, so it comes from the latest key of the channels, 3 s, not from the
    // spline's 2 s.
    EXPECT_FLOAT_EQ(clip->length, 3.0f);
    const struct {
        int channel;
        float t;
        std::vector<float> want;
    } cases[] = {
        // LINEAR: first key, inside the first interval, on a key, inside the second, last key, past it.
        {0, 0.0f, {0, 0, 0}}, {0, 0.5f, {1, 0, 0}}, {0, 1.0f, {2, 0, 0}}, {0, 2.0f, {2, 2, 0}},
        {0, 3.0f, {2, 4, 0}}, {0, 7.0f, {2, 4, 0}},
        // STEP holds a key's value up to the next key.
        {1, 0.99f, {0, 0, 0}}, {1, 1.0f, {2, 0, 0}}, {1, 2.9f, {2, 0, 0}}, {1, 3.0f, {2, 4, 0}},
        // CUBICSPLINE, x: v0 = 0, out-tangent 1, v1 = 4, in-tangent 0, interval 2 s. At s = 0.5:
        // 0.125 * 2 * 1 + 0.5 * 4 = 2.25; at s = 0.25: 0.140625 * 2 + 0.15625 * 4 = 0.90625.
        {2, 0.0f, {0, 1, 1}}, {2, 0.5f, {0.90625f, 1, 1}}, {2, 1.0f, {2.25f, 1, 1}}, {2, 2.0f, {4, 1, 1}}, {2, 9.0f, {4, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("channel " + std::to_string(c.channel) + " t=" + std::to_string(c.t));
        expectNear(at(clip->channels[static_cast<std::size_t>(c.channel)], c.t), c.want);
    }
}

TEST(KeyframeSampling, RotationSlerpsTheShortWayAndSplinesStayUnitLength) {
    // Identity to 90 degrees about Y; the second channel gives the same end rotation with the
    // opposite sign, which must still turn 45 degrees at the middle, not 135.
    const float h = std::sqrt(0.5f);
    auto clip = clipOf(R"({"channels": [
        {"property": "rotation", "times": [0, 1], "values": [[0, 0, 0, 1], [0, 0.70710678, 0, 0.70710678]]},
        {"property": "rotation", "times": [0, 1], "values": [[0, 0, 0, 1], [0, -0.70710678, 0, -0.70710678]]},
        {"property": "rotation", "interpolation": "CUBICSPLINE", "times": [0, 1],
         "values": [[0, 0, 0, 0], [0, 0, 0, 1], [0, 0, 0, 0], [0, 0, 0, 0], [0, 0.70710678, 0, 0.70710678], [0, 0, 0, 0]]}]})");
    const float s = std::sin(0.3926991f), c = std::cos(0.3926991f);  // half of 45 degrees
    expectNear(at(clip->channels[0], 0.5f), {0, s, 0, c});
    expectNear(at(clip->channels[0], 1.0f), {0, h, 0, h});
    // A quaternion and its negative are the same rotation, so either sign is a right answer here,
    // and making w positive leaves one form to compare. A turn the long way would still be caught,
    // since its w is 0.38268 instead of 0.92388.
    auto mid = at(clip->channels[1], 0.5f);
    const float sign = mid[3] < 0 ? -1.0f : 1.0f;
    expectNear({mid[0] * sign, mid[1] * sign, mid[2] * sign, mid[3] * sign}, {0, s, 0, c});
    // Zero tangents: h01(0.5) = 0.5 of each end, then normalised: (0, h/2, 0, 1/2 + h/2) / |...|.
    const float y = 0.5f * h, w = 0.5f + 0.5f * h, n = std::sqrt(y * y + w * w);
    // y is 0.35355 and w 0.85355, with length 0.92388, so the result is (0, 0.38268, 0, 0.92388),
    // the same 45 degrees that slerp gives. Without the division the quaternion would be shorter
    // than unit length.
    expectNear(at(clip->channels[2], 0.5f), {0, y / n, 0, w / n});
}

TEST(KeyframeSampling, PropertyChannelsTakeTheirWidths) {
    auto clip = clipOf(R"({"length": 4, "channels": [
        {"path": "Label", "property": "active", "interpolation": "LINEAR", "times": [0, 1], "values": [false, true]},
        {"property": "alpha", "times": [0, 2], "values": [0, 1]},
        {"property": "color", "times": [0], "values": [[1, 0, 0, 1]]},
        {"property": "weights", "times": [0, 1], "values": [[0, 1], [1, 0]]},
        {"property": "lightIntensity", "times": [0, 1], "values": [1, 3]}]})");
    EXPECT_FLOAT_EQ(clip->length, 4.0f);  // a length longer than the keys is kept
    // The active flag never blends, whatever the file says.
    EXPECT_EQ(clip->channels[0].interpolation, Interpolation::Step);
    // A blend would give 0.9 here; the flag stays 0 until the key at 1 s.
    expectNear(at(clip->channels[0], 0.9f), {0});
    expectNear(at(clip->channels[0], 1.0f), {1});
    // With no interpolation named, the channel is linear: 0.5 s into a 2 s interval is a quarter
    // of the way.
    expectNear(at(clip->channels[1], 0.5f), {0.25f});
    expectNear(at(clip->channels[2], 3.0f), {1, 0, 0, 1});
    expectNear(at(clip->channels[3], 0.25f), {0.25f, 0.75f});
    expectNear(at(clip->channels[4], 0.5f), {2});
}

TEST(KeyframeSampling, AClipWrittenOutReadsBackTheSame) {
    auto clip = clipOf(R"({"name": "mix", "length": 3, "channels": [
        {"path": "A/B", "property": "rotation", "times": [0, 1], "values": [[0, 0, 0, 1], [0, 0.70710678, 0, 0.70710678]]},
        {"property": "alpha", "interpolation": "STEP", "times": [0, 2], "values": [0, 1]},
        {"property": "scale", "interpolation": "CUBICSPLINE", "times": [0], "values": [[0, 0, 0], [1, 2, 3], [0, 0, 0]]}]})");
    auto again = KeyframeClip::fromJson(clip->toJson(), "again");
    // Equal JSON alone would not notice something that toJson leaves out, so channels and length
    // are also checked on the clip itself. The length, 3, lies past the last key at 2 s, so it
    // cannot be rebuilt from the keys.
    EXPECT_EQ(again->toJson(), clip->toJson());
    ASSERT_EQ(again->channels.size(), 3u);
    EXPECT_EQ(again->channels[0].path, "A/B");
    EXPECT_EQ(again->channels[1].interpolation, Interpolation::Step);
    expectNear(at(again->channels[2], 0.0f), {1, 2, 3});
    EXPECT_FLOAT_EQ(again->length, 3.0f);
}

TEST(KeyframeSampling, BadClipsAreRefusedNamingTheChannelAndTheProblem) {
    // Each message is a fragment to look for, not the full text. In the weights row the first key
    // fixes the width at 2, so the second key's single number is refused; the CUBICSPLINE row has
    // one key and so needs three entries.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"([1, 2])", "a clip is a JSON object"},
        {R"({"name": "x"})", "\"channels\""},
        {R"({"channels": [{"property": "position", "times": [0], "values": [[0, 0, 0]]}]})", "channel 0: unknown property \"position\""},
        {R"({"channels": [{"property": "scale", "interpolation": "SMOOTH", "times": [0], "values": [[1, 1, 1]]}]})", "unknown interpolation"},
        {R"({"channels": [{"property": "scale", "times": [0, 0], "values": [[1, 1, 1], [1, 1, 1]]}]})", "times must increase"},
        {R"({"channels": [{"property": "scale", "times": [-1], "values": [[1, 1, 1]]}]})", "negative"},
        {R"({"channels": [{"property": "scale", "times": [0, 1], "values": [[1, 1, 1]]}]})", "1 values for 2 keys"},
        {R"({"channels": [{"property": "scale", "interpolation": "CUBICSPLINE", "times": [0], "values": [[1, 1, 1]]}]})", "expected 3"},
        {R"({"channels": [{"property": "rotation", "times": [0], "values": [[0, 0, 1]]}]})", "3 numbers (expected 4)"},
        {R"({"channels": [{"property": "weights", "times": [0, 1], "values": [[0, 1], [1]]}]})", "1 numbers (expected 2)"},
        {R"({"channels": [{"property": "alpha", "times": [0], "values": ["high"]}]})", "neither a number"},
        {R"({"channels": [{"property": "alpha"}]})", "\"times\""},
        {R"({"channels": []} trailing)", "not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // The result is dropped, since only the throw matters. The catch takes
            // std::runtime_error, from which the JSON library's own exceptions do not derive, so
            // the parser has to turn a syntax error into one that names the file.
            clipOf(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const std::runtime_error& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find("test.clip.json"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
        }
    }
}

}  // namespace
}  // namespace zk
