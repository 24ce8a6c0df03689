/*
 * Turns data set names into target specs: a name is checked, its JSON document is read whole from
 * the folder and parsed, and the entries of its "targets" list are validated one by one before
 * being appended. Set names and image names must both be plain because they are joined onto the
 * folder. The first problem ends the call with false, and targets appended up to then stay in the
 * caller's list.
 */
#include "vision/synth/data_sets.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace zk::vision::synth {

namespace {

// Rejects what could step out of the folder once joined to it: separators of either kind, the dot
// names and an embedded zero byte. "panel.png" passes, "../panel.png" does not.
bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::vector<std::string> shippedDataSets() {
    return {"zv_human_anatomy_panels", "zv_galaxy_panels", "zv_traffic_light_panels", "zv_demo_panels"};
}

bool readDataSets(const std::filesystem::path& folder, const std::vector<std::string>& names,
                  std::vector<TargetSpec>* targets, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    for (auto& name : names) {
        if (!plainFileName(name)) return fail("'" + name + "' is not a data set name");
        const auto file = folder / (name + ".json");
        std::ifstream in(file);
        if (!in) return fail("cannot read the data set " + file.string());
        std::stringstream text;
        text << in.rdbuf();
        // With exceptions turned off, a syntax error gives a discarded value, which the next check
        // reports in the same way as a wrong shape.
        auto doc = nlohmann::json::parse(text.str(), nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("targets") || !doc["targets"].is_array())
            return fail(file.string() + ": not a data set (a JSON object with a \"targets\" list)");
        for (std::size_t i = 0; i < doc["targets"].size(); ++i) {
            const auto& t = doc["targets"][i];
            const std::string where = file.string() + ": targets[" + std::to_string(i) + "]";
            if (!t.is_object() || !t.contains("name") || !t["name"].is_string() || !t.contains("image") ||
                !t["image"].is_string() || !plainFileName(t["image"].get<std::string>()) || !t.contains("size") ||
                !t["size"].is_array() || t["size"].size() != 2 || !t["size"][0].is_number() || !t["size"][1].is_number())
                return fail(where + ": needs a name, a plain image file name and a size [width, height]");
            TargetSpec spec;
            spec.name = t["name"].get<std::string>();
            spec.image = folder / t["image"].get<std::string>();
            spec.widthMetres = t["size"][0].get<double>();
            spec.heightMetres = t["size"][1].get<double>();
            // The negated comparison makes NaN fail along with zero and negative sizes.
            if (!(spec.widthMetres > 0) || !(spec.heightMetres > 0)) return fail(where + ": the size must be positive");
            targets->push_back(std::move(spec));
        }
    }
    return true;
}

}  // namespace zk::vision::synth
