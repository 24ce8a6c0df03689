#pragma once
// Sound assets made while packing: a product's sounds.json lists narration texts, spoken
// with festival (its HTS voice) or espeak-ng, and short tone sequences, synthesised with sox. Each becomes a 16-bit mono
// WAV asset of the bundle. The tools are run directly (no shell) with arguments built from
// checked values, so a recipe cannot change what is run. The same recipe and the same tool
// versions give the same bytes.
//
// sounds.json:
//   {"voice": "en-us", "speed": 150, "pitch": 50, "rate": 16000,
//    "speech": [{"file": "narration/heart_default.wav", "text": "This is the heart."}],
//    "tones":  [{"file": "sounds/correct.wav", "gain": -3,
//                "notes": [{"wave": "sine", "frequency": 880, "seconds": 0.15},
//                          {"wave": "silence", "seconds": 0.05}]}]}
// A "speech" item may set its own "voice", "speed" and "pitch". "file" is the path below assets/.
// "synthesiser": "festival" speaks with festival's text2wave (default voice
// "cmu_us_slt_arctic_hts"); "speed" and "pitch" then do not apply, the voice speaks at its own
// pace. Without it (or with "espeak-ng") espeak-ng speaks.

#include <filesystem>
#include <string>
#include <vector>

namespace zk::pack {

struct GeneratedAsset {
    std::string entry;           // the bundle entry, "assets/" + the recipe's file
    std::filesystem::path file;  // where it was written
};

// The name of the recipe file at the top of a product folder.
inline constexpr const char* kSoundRecipes = "sounds.json";

// Reads productDir/sounds.json (nothing to do when there is none) and writes every sound into
// workDir, which must exist. Throws std::runtime_error naming the file and the item on a bad
// recipe, a missing tool or a tool that fails.
std::vector<GeneratedAsset> generateSounds(const std::filesystem::path& productDir, const std::filesystem::path& workDir);

// The executable of that name on PATH; empty when there is none.
std::filesystem::path findTool(const std::string& name);

}  // namespace zk::pack
