#pragma once
// The font files the interface and the printed pages are set in, found through fontconfig
// (DejaVu Sans by family and weight), with the usual Debian path of fonts-dejavu-core when
// fontconfig knows no such font.

#include <string>

namespace zk::render {

// The file of the regular (or bold) face of DejaVu Sans.
std::string sansFontFile(bool bold);

// What fontconfig answers for a family and weight, empty when it has no font of that
// family (it never falls back to another family here).
std::string fontFileFor(const std::string& family, bool bold);

}  // namespace zk::render
