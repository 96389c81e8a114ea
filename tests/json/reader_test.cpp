// The generic reader: trees from text, silent failures, the two logged errors, and text that is
// truncated, mutated or nested too deeply failing without harm.
#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "json/json_writer.h"
#include "support/log_capture.h"

namespace {

const char* const document = R"( {"name": "Elf \"Ada\"\n", "age": 31, "tags": ["a", "", "\u00e9"],
    "empty": {}, "none": [], "nested": {"deep": [[1.5, -2e3], {"x": null}], "ok": true, "no": false}} )";

TEST(JsonReader, ReadsADocumentIntoATree) {
    JsonValueRead read = json_parse_string(document);
    ASSERT_TRUE(read.ok);
    const JSON_Value& root = read.value;
    ASSERT_EQ(root.type, JSON_Type::OBJECT);
    EXPECT_EQ(root.object->size(), 6u);
    EXPECT_EQ(json_value_find(root, "name")->str, "Elf \"Ada\"\n");
    EXPECT_EQ(json_value_find(root, "age")->number, 31);
    const JSON_Value* tags = json_value_find(root, "tags");
    ASSERT_EQ(tags->array.size(), 3u);
    EXPECT_EQ(tags->array[2].str, "\xc3\xa9");
    EXPECT_TRUE(json_value_find(root, "empty")->object->empty());
    EXPECT_EQ(json_value_find(root, "none")->type, JSON_Type::ARRAY);
    const JSON_Value* nested = json_value_find(root, "nested");
    const JSON_Value& deep = json_value_find(*nested, "deep")->array[0];
    EXPECT_EQ(deep.array[1].number, -2000);
    EXPECT_EQ(json_value_find(json_value_find(*nested, "deep")->array[1], "x")->type, JSON_Type::NULL_VALUE);
    EXPECT_TRUE(json_value_find(*nested, "ok")->boolean);
    EXPECT_EQ(json_value_find(*nested, "no")->type, JSON_Type::BOOLEAN);
}

TEST(JsonReader, ReadsScalarsAndEmptyContainers) {
    struct Case {
        const char* text;
        JSON_Type type;
        f64 number;
    };
    const Case cases[] = {
        {"null", JSON_Type::NULL_VALUE, 0}, {" \t\r\n42 \t\r\n", JSON_Type::NUMBER, 42},
        {"+1", JSON_Type::NUMBER, 1},       {".5", JSON_Type::NUMBER, 0.5},
        {"5.", JSON_Type::NUMBER, 5},       {"-1E2", JSON_Type::NUMBER, -100},
        {"[ \t\n ]", JSON_Type::ARRAY, 0},  {"{ \r\n }", JSON_Type::OBJECT, 0},
        {"\"\"", JSON_Type::STRING, 0},
    };
    for (const Case& c : cases) {
        JsonValueRead read = json_parse_string(c.text);
        EXPECT_TRUE(read.ok) << c.text;
        EXPECT_EQ(read.value.type, c.type) << c.text;
        EXPECT_EQ(read.value.number, c.number) << c.text;
    }
    JsonValueRead keys = json_parse_string(R"({"a": 1, "A": 2})");
    ASSERT_TRUE(keys.ok);
    EXPECT_EQ(keys.value.object->size(), 2u);
}

TEST(JsonReader, MalformedTextFailsSilently) {
    LogCapture log;
    const char* const cases[] = {
        "",
        "   ",
        "[1,]",
        "[,1]",
        "[1 2]",
        "[1",
        "[1,",
        "[",
        "{",
        "{\"a\"",
        "{\"a\":",
        "{\"a\": 1,",
        "{\"a\" 1}",
        "{\"a\": 1 \"b\": 2}",
        "{\"a\": 1, \"a\": 2}",
        "{a: 1}",
        "{'a': 1}",
        "'a'",
        "]",
        "}",
        ",",
        ":",
        "-",
        "NaN",
        "Infinity",
        "/* c */ 1",
        "\xef\xbb\xbf{}",
        "\"abc",
        "[\"\\x\"]",
        "[truex]",
        "{\"a\": 1}}" + 9,
        "\f1",  // form feed is no whitespace
    };
    for (const char* text : cases) EXPECT_FALSE(json_parse_string(text).ok) << text;
    EXPECT_TRUE(log.lines().empty());
}

TEST(JsonReader, LogsMistypedLiteralsAndTrailingText) {
    LogCapture log;
    JsonValueRead nul = json_parse_string("nul");
    EXPECT_FALSE(nul.ok);
    EXPECT_EQ(nul.value.type, JSON_Type::NULL_VALUE);
    JsonValueRead truex = json_parse_string("truex");
    EXPECT_FALSE(truex.ok);
    EXPECT_TRUE(truex.value.type == JSON_Type::BOOLEAN && truex.value.boolean);
    JsonValueRead two = json_parse_string("1 2 ");
    EXPECT_FALSE(two.ok);
    EXPECT_EQ(two.value.number, 1);
    const std::vector<std::string> expected = {
        "[Error] Unexpected token. Expected \"null\" but got: nul\n",
        "[Error] Unexpected trailing characters: x\n",
        "[Error] Unexpected trailing characters: 2 \n",
    };
    EXPECT_EQ(log.lines(), expected);
}

TEST(JsonReader, FailedContainersKeepWhatWasReadCompletely) {
    LogCapture log;
    JsonValueRead array = json_parse_string("[1, 2, x]");
    EXPECT_FALSE(array.ok);
    EXPECT_EQ(array.value.array.size(), 2u);
    JsonValueRead object = json_parse_string(R"({"a": 1, "a": 2})");
    EXPECT_FALSE(object.ok);
    ASSERT_EQ(object.value.type, JSON_Type::OBJECT);
    EXPECT_EQ(json_value_find(object.value, "a")->number, 1);  // the first occurrence stays
}

std::string nested(s64 levels, char open, char close, std::string_view inner) {
    std::string text(static_cast<std::size_t>(levels), open);
    text += inner;
    text.append(static_cast<std::size_t>(levels), close);
    return text;
}

TEST(JsonReader, NestingBeyondTheLimitFails) {
    EXPECT_TRUE(json_parse_string(nested(json_tree_max_depth, '[', ']', "1")).ok);
    EXPECT_FALSE(json_parse_string(nested(json_tree_max_depth + 1, '[', ']', "1")).ok);
    std::string objects;
    for (s64 i = 0; i < json_tree_max_depth; ++i) objects += "{\"k\":";
    EXPECT_TRUE(json_parse_string(objects + "0" + std::string(json_tree_max_depth, '}')).ok);
    EXPECT_FALSE(json_parse_string("[" + objects + "0" + std::string(json_tree_max_depth, '}') + "]").ok);
    EXPECT_FALSE(json_parse_string(std::string(1000000, '[')).ok);  // would exhaust the stack unbounded
}

TEST(JsonReader, EveryPrefixAndEveryMutationFailsOrSucceedsCleanly) {
    LogCapture log;
    const std::string text = document;
    // A prefix is whole only when it ends after the closing brace.
    std::size_t whole = text.rfind('}') + 1;
    for (std::size_t length = 0; length <= text.size(); ++length) {
        EXPECT_EQ(json_parse_string(text.substr(0, length)).ok, length >= whole) << length;
    }
    const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', 'x', '0', '\0'};
    s64 read = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (char c : replacements) {
            std::string mutated = text;
            mutated[at] = c;
            read += json_parse_string(mutated).ok;
        }
    }
    EXPECT_GT(read, 0);  // some mutations (inside strings, of whitespace) leave valid text
}

TEST(JsonReader, WrittenTreesReadBackTheSame) {
    JsonValueRead first = json_parse_string(document);
    ASSERT_TRUE(first.ok);
    for (std::string_view indent : {"", "\t"}) {
        std::string once;
        json_write_json_value(once, first.value, indent, 0, 1);
        JsonValueRead second = json_parse_string(once);
        ASSERT_TRUE(second.ok) << once;
        std::string twice;
        json_write_json_value(twice, second.value, indent, 0, 1);
        EXPECT_EQ(once, twice);
    }
}

}  // namespace
