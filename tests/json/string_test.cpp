// JSON strings: escaping on the way out, escapes and \u to UTF-8 on the way in, literal tokens.
#include "json/json_string.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace {

using namespace std::string_literals;

std::string escaped(std::string_view value) {
    std::string out;
    json_append_escaped(out, value);
    return out;
}

TEST(JsonString, EscapesQuotesBackslashesAndControlBytesOnly) {
    struct Case {
        std::string value;
        std::string text;
        s64 first_escape;
    };
    const Case cases[] = {
        {"", R"("")", -1},
        {"\\", R"("\\")", 0},
        {"say \"hi\"", R"("say \"hi\"")", 4},
        {"a\nb\tc\x01", R"("a\nb\tc\u0001")", 1},
        {"\r\b\f\x1b"s + '\0', R"("\r\u0008\u000c\u001b\u0000")", 0},
        {"a/b\x7f\xc3\xa9", "\"a/b\x7f\xc3\xa9\"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escaped(c.value), c.text);
        EXPECT_EQ(find_escape_index(c.value), c.first_escape) << c.text;
    }
    std::string out = "[";
    json_append_escaped(out, "x");
    EXPECT_EQ(out, R"([)"
                   R"("x")");
}

TEST(JsonString, ReadsEscapesAndUnicodeAsUtf8) {
    struct Case {
        std::string text;
        std::string value;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("")", ""},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
        {R"("\u0000")", "\0"s},
        {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},          // a surrogate pair is one character
        {R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf"},          // the last code point
        {R"("\uD83Dx")", "\xed\xa0\xbdx"},                  // a lone high surrogate stays three bytes
        {R"("\uDE00\uD83D")", "\xed\xb8\x80\xed\xa0\xbd"},  // pair in the wrong order: two units
        {R"("\uD83D\u0041")",
         "\xed\xa0\xbd"
         "A"},
        {R"("\u 0e9")", "\xc3\xa9"},  // a space or + in place of a zero
        {R"("\u+0e9")", "\xc3\xa9"},
        {"\"raw\ttab\x80\"", "raw\ttab\x80"},  // no escapes: copied as it is
    };
    for (const Case& c : cases) {
        std::string text = c.text + "rest";
        StringRead read = parse_string(text);
        EXPECT_TRUE(read.ok) << c.text;
        EXPECT_EQ(read.value, c.value) << c.text;
        EXPECT_EQ(read.rest, "rest") << c.text;
    }
}

TEST(JsonString, BadStringsFailSilently) {
    LogCapture log;
    const std::string cases[] = {
        R"(")",
        R"("abc)",
        R"("\")",
        R"("\)",
        R"("\u12")",
        R"("\u12)",
        R"("\x41")",
        R"("\a")",
        R"("\1")",
        R"("\u-001")",
        R"("\u00G1")",
        R"("\u    ")",
        "\"raw\ttab\\n\"",  // a raw control byte in a body with escapes
    };
    for (const std::string& text : cases) {
        StringRead read = parse_string(text);
        EXPECT_FALSE(read.ok) << text;
        EXPECT_EQ(read.value, "") << text;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST(JsonString, UnicodeDigitsAndUtf8Widths) {
    EXPECT_EQ(parse_unicode("ffFF").code_unit, 0xFFFF);
    EXPECT_TRUE(parse_unicode("-000").ok);
    EXPECT_FALSE(parse_unicode("-001").ok);
    EXPECT_FALSE(parse_unicode("12").ok);
    EXPECT_FALSE(parse_unicode("+-12").ok);
    char bytes[utf8_max_bytes];
    EXPECT_EQ(encode_utf8(0x7F, bytes), 1);
    EXPECT_EQ(encode_utf8(0x80, bytes), 2);
    EXPECT_EQ(encode_utf8(0x7FF, bytes), 2);
    EXPECT_EQ(encode_utf8(0x800, bytes), 3);
    EXPECT_EQ(encode_utf8(0xFFFF, bytes), 3);
    EXPECT_EQ(encode_utf8(0x10000, bytes), 4);
}

TEST(JsonString, EscapedTextReadsBackAsTheSameBytes) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    StringRead read = parse_string(escaped(all));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.value, all);
}

TEST(JsonString, ExpectAndSliceMatchesAPrefixAndLogsAMismatch) {
    LogCapture log;
    TokenRead match = expect_and_slice("trueish", "true");
    EXPECT_TRUE(match.ok);
    EXPECT_EQ(match.rest, "ish");
    EXPECT_TRUE(log.lines().empty());

    TokenRead miss = expect_and_slice("tru", "true");
    EXPECT_FALSE(miss.ok);
    EXPECT_EQ(miss.rest, "tru");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "[Error] Unexpected token. Expected \"true\" but got: tru\n");
}

}  // namespace
