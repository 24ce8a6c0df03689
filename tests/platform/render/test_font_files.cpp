// The interface and page fonts come from fontconfig by family and weight.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/render/font_files.h"

namespace zk::render {
namespace {

TEST(FontFiles, FontconfigGivesTheRegularAndBoldFacesOfTheFamilyAndNothingForAnUnknownOne) {
    const std::string regular = fontFileFor("DejaVu Sans", false);
    const std::string bold = fontFileFor("DejaVu Sans", true);
    if (regular.empty()) GTEST_SKIP() << "fontconfig knows no DejaVu Sans here (fonts-dejavu-core)";
    EXPECT_TRUE(std::filesystem::is_regular_file(regular)) << regular;
    EXPECT_TRUE(std::filesystem::is_regular_file(bold)) << bold;
    EXPECT_EQ(std::filesystem::path(regular).filename(), "DejaVuSans.ttf");
    EXPECT_EQ(std::filesystem::path(bold).filename(), "DejaVuSans-Bold.ttf");
    EXPECT_EQ(sansFontFile(true), bold);
    // fontconfig would answer with some other family; that is not taken for this one.
    EXPECT_EQ(fontFileFor("No Such Family Zarvik", false), "");
}

}  // namespace
}  // namespace zk::render
