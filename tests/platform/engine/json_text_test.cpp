// The reader of outside JSON: the library's errors become messages, and the depth and value
// limits hold exactly at their boundaries.

#include <gtest/gtest.h>

#include <string>

#include "platform/json_text.h"

namespace zk {
namespace {

std::string nestedArrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A list holding `count - 1` zeros: `count` values with the list itself.
std::string flatList(int count) {
    std::string text = "[";
    for (int i = 1; i < count; ++i) text += i == 1 ? "0" : ",0";
    return text + "]";
}

TEST(JsonText, RefusesWithAReasonInsteadOfThrowing) {
    const json_text::Limits small{8, 20};
    const struct {
        std::string text;
        const char* reason;  // nullptr: accepted
    } cases[] = {
        {R"({"a": 1e999})", "number overflow parsing '1e999'"},
        {R"([-1e999])", "number overflow"},
        {R"({"prefs": {"a": 6e952}})", "number overflow"},
        {R"([4e417, 1])", "number overflow"},
        {R"([1e-999])", nullptr},  // underflows to zero, which is a number
        {R"({"a": )", "parse error"},
        {"", "parse error"},
        {"\xff", "parse error"},
        {nestedArrays(8), nullptr},
        {nestedArrays(9), "nested deeper than 8 levels"},
        {flatList(20), nullptr},
        {flatList(21), "more than 20 values"},
        {R"({"k": [1, 2, {"x": "y"}]})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        std::string error;
        auto doc = json_text::parse(c.text, &error, small);
        if (!c.reason) {
            EXPECT_TRUE(doc.has_value()) << error;
            continue;
        }
        EXPECT_FALSE(doc.has_value());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Room for scenes nested to their own limit of 100 objects (two JSON levels per object).
TEST(JsonText, TheDefaultDepthIs512Levels) {
    std::string error;
    EXPECT_TRUE(json_text::parse(nestedArrays(512), &error)) << error;
    EXPECT_FALSE(json_text::parse(nestedArrays(513), &error));
    EXPECT_NE(error.find("nested deeper than 512 levels"), std::string::npos) << error;
}

}  // namespace
}  // namespace zk
