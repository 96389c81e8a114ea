// The generic writer: layout with and without an indent, sorted keys, numbers and special floats.
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/json_reader.h"

namespace {

JSON_Value object_of(std::vector<std::pair<std::string, JSON_Value>> members) {
    auto table = std::make_shared<JSON_Object>();
    for (auto& [key, value] : members) table->emplace(key, std::move(value));
    return json_value_make(std::move(table));
}

std::string written(const JSON_Value& value, std::string_view indent = "\t", s64 depth = 0, u64 flags = 1) {
    std::string out;
    json_write_json_value(out, value, indent, depth, flags);
    return out;
}

TEST(JsonWriter, WritesNestedValuesIndentedOrOnOneLine) {
    JSON_Value value = object_of({
        {"b", json_value_make(std::vector<JSON_Value>{json_value_make(1), json_value_make(true)})},
        {"a", json_value_make()},
    });
    EXPECT_EQ(written(value), "{\n\t\"a\": null,\n\t\"b\": [\n\t\t1,\n\t\ttrue\n\t]\n}");
    EXPECT_EQ(written(value, ""), R"({"a": null,"b": [1,true]})");
    EXPECT_EQ(written(value, "  ", 1), "{\n    \"a\": null,\n    \"b\": [\n      1,\n      true\n    ]\n  }");
}

TEST(JsonWriter, EmptyContainersStillCloseOnTheirOwnLine) {
    JSON_Value empty_array = json_value_make(std::vector<JSON_Value>{});
    JSON_Value empty_object = json_value_make(std::make_shared<JSON_Object>());
    EXPECT_EQ(written(empty_array), "[\n]");
    EXPECT_EQ(written(empty_array, "\t", 1), "[\n\t]");
    EXPECT_EQ(written(empty_array, ""), "[]");
    EXPECT_EQ(written(empty_object, ""), "{}");
    EXPECT_EQ(written(json_value_make(std::vector<JSON_Value>{empty_object})), "[\n\t{\n\t}\n]");
}

TEST(JsonWriter, SortsKeysByUnsignedBytes) {
    JSON_Value value = object_of({
        {"z", json_value_make(1)},
        {"a", json_value_make(2)},
        {"B", json_value_make(3)},
        {"ab", json_value_make(4)},
        {"\xc3\xa9", json_value_make(5)},
        {"line\n", json_value_make("tab\t")},
    });
    EXPECT_EQ(written(value, ""), R"({"B": 3,"a": 2,"ab": 4,"line\n": "tab\t","z": 1,)"
                                  "\"\xc3\xa9\": 5}");
}

TEST(JsonWriter, WritesNumbersAndSpecialFloats) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const f64 infinity = std::numeric_limits<f64>::infinity();
    struct Case {
        f64 number;
        u64 flags;
        const char* text;
    };
    const Case cases[] = {
        {1.0, 1, "1"},
        {0.5, 1, "0.5"},
        {-0.0, 1, "-0"},
        {nan, 1, "null"},
        {infinity, 1, "null"},
        {-infinity, 0, "null"},
        {nan, 3, "\"NaN\""},
        {-nan, 3, "\"NaN\""},
        {infinity, 3, "\"Infinity\""},
        {-infinity, 2, "\"-Infinity\""},
    };
    for (const Case& c : cases) EXPECT_EQ(written(json_value_make(c.number), "\t", 0, c.flags), c.text) << c.text;
}

TEST(JsonWriter, ReadMembersComeOutSorted) {
    JsonValueRead read = json_parse_string(R"({"z": 1, "a": 2, "B": 3})");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(written(read.value, ""), R"({"B": 3,"a": 2,"z": 1})");
}

}  // namespace
