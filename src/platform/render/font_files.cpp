/*
 * Asks fontconfig for an upright font of a family and weight, and accepts the answer only if the
 * family's name matches, ignoring case. The sans lookup adds a fixed path for when that gives
 * nothing.
 */
#include "platform/render/font_files.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

namespace zk::render {

std::string fontFileFor(const std::string& family, bool bold) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return {};
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // Both substitutions must precede the match: they apply the configured rules and fill in the
    // properties left unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    FcChar8* matchedFamily = nullptr;
    FcChar8* path = nullptr;
    // fontconfig always answers with some font: take it only when it is of the family asked for.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
        FcStrCmpIgnoreCase(matchedFamily, reinterpret_cast<const FcChar8*>(family.c_str())) == 0 &&
        FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        file = reinterpret_cast<const char*>(path);
    // The path belongs to the matched pattern, so it was copied into the string before this frees
    // it.
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

std::string sansFontFile(bool bold) {
    std::string file = fontFileFor("DejaVu Sans", bold);
    if (!file.empty()) return file;
    // This path is returned without a check that the file exists.
    return bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

}  // namespace zk::render
