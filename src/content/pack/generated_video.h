#pragma once
// Lesson videos made while packing: a product's videos.json lists clips drawn frame by
// frame by a named picture and encoded to H.264 mp4, written beside the product bundles in
// the content server's video folder. The same recipe and the same libraries give the same bytes.
//
// videos.json:
//   {"videos": [{"file": "lungs_breathing.mp4", "picture": "breathing_lungs",
//                "width": 640, "height": 360, "fps": 25, "seconds": 4}]}
// Pictures: "breathing_lungs" (two lobes under the trachea that fill and empty once per clip,
// so that the clip loops without a seam, over a diaphragm that moves with them).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zk::pack {

inline constexpr const char* kVideoRecipes = "videos.json";

// Reads productDir/videos.json (nothing to do when there is none) and writes every clip into
// outDir (created when needed); returns the files written. Throws std::runtime_error naming
// the file and the item on a bad recipe or when a clip cannot be encoded.
std::vector<std::filesystem::path> generateVideos(const std::filesystem::path& productDir,
                                                  const std::filesystem::path& outDir);

// One frame of the picture at `seconds` into a clip of `length` seconds, as RGB rows top first.
// False for an unknown picture.
bool drawPicture(const std::string& picture, int width, int height, double seconds, double length,
                 std::vector<std::uint8_t>& rgb);

}  // namespace zk::pack
