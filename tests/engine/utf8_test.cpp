// UTF-8 validity over the forms that matter: each length of sequence, and each way a sequence can
// be malformed (stray, cut short, overlong, surrogate, past U+10FFFF).
#include <gtest/gtest.h>

#include "engine/utf8.h"

namespace {

TEST(Utf8, CountsCodePointsOfWellFormedTextAndRefusesMalformedText) {
    struct Case {
        std::string_view text;
        std::optional<s64> count;
    };
    const Case cases[] = {
        {"", 0},
        {"plain", 5},
        {std::string_view("a\0b", 3), 3},
        {"\xc3\xa4\xe6\xbc\xa2\xf0\x9f\x98\x80", 3},  // two, three and four bytes
        {"\xf4\x8f\xbf\xbf", 1},                      // U+10FFFF
        {"\x80", std::nullopt},                       // stray continuation
        {"\xe6\xbc", std::nullopt},                   // cut short
        {"\xe6\x41\xa2", std::nullopt},               // not a continuation
        {"\xc0\xaf", std::nullopt},                   // overlong two bytes
        {"\xe0\x80\xaf", std::nullopt},               // overlong three bytes
        {"\xf0\x80\x80\xaf", std::nullopt},           // overlong four bytes
        {"\xed\xa0\x80", std::nullopt},               // surrogate U+D800
        {"\xf4\x90\x80\x80", std::nullopt},           // U+110000
        {"\xff", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_code_point_count(c.text), c.count) << testing::PrintToString(c.text);
}

}  // namespace
