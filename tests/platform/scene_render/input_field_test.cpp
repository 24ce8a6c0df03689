// What an input field shows: its text, its placeholder while empty, and for a passcode field
// one '*' per typed character instead of the secret.

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/scene_render/scene_renderer.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace zk::test {
namespace {

// Builds one 400 x 300 frame and collects its text draws in the order the canvases list them.
// Draws of other kinds make get_if return null and are skipped, so a test compares only the words
// and not boxes or images.
std::vector<std::string> textsDrawn(World& world) {
    SceneRenderer renderer;
    std::vector<std::string> out;
    for (const auto& canvas : renderer.build(world, 400, 300).canvases)
        for (const auto& item : canvas.items)
            if (const auto* text = std::get_if<render::UiTextDraw>(&item)) out.push_back(text->utf8);
    return out;
}

TEST(InputFieldDrawing, APasscodeFieldShowsOneStarPerCharacterAndAPlainFieldItsText) {
    TypeRegistry registry;
    register_ui(registry);
    World world(registry, std::make_unique<DeterministicClock>());
    SceneSource src{"Fields", "Fields.json", [] {
        return std::optional<std::string>(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
            {"name": "Day", "components": [{"type": "InputField", "fields": {"text": "12"}}]},
            {"name": "Passcode", "components": [{"type": "InputField", "fields": {"text": "quörbel", "password": true}}]},
            {"name": "Empty", "components": [{"type": "InputField", "fields": {"placeholder": "Passcode", "password": true}}]}]}]})");
    }, nullptr};
    world.loadSceneNow(src);
    const auto texts = textsDrawn(world);
    // "quörbel" is eight bytes of UTF-8, so masking by byte would give eight stars instead of
    // seven. The empty passcode field shows its placeholder in clear: it is a hint and not typed
    // text, so the password flag leaves it unmasked.
    EXPECT_EQ(texts, (std::vector<std::string>{"12", "*******", "Passcode"})) << "seven characters, one of them two bytes";
}

}  // namespace
}  // namespace zk::test
