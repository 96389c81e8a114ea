// The typed writer: records as JSON text, by their runtime type information.
#include "json/typed_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "json/json_record.h"
#include "support/json_sample_records.h"

namespace {

struct Pairish {
    s32 a = 1;
    std::vector<s32> b{1, 2};
};
constexpr auto describe(Tag<Pairish>) {
    return record("Pairish", member("a", &Pairish::a), member("b", &Pairish::b));
}

struct Floats {
    f64 nan = std::numeric_limits<f64>::quiet_NaN();
    f64 negative_nan = -std::numeric_limits<f64>::quiet_NaN();
    f32 infinity = std::numeric_limits<f32>::infinity();
    f64 negative_infinity = -std::numeric_limits<f64>::infinity();
    f32 tenth = 0.1f;
    f64 negative_zero = -0.0;
};
constexpr auto describe(Tag<Floats>) {
    return record("Floats", member("nan", &Floats::nan), member("negative_nan", &Floats::negative_nan),
                  member("infinity", &Floats::infinity), member("negative_infinity", &Floats::negative_infinity),
                  member("tenth", &Floats::tenth), member("negative_zero", &Floats::negative_zero));
}

const JsonWriteOptions one_line{.indent = ""};

Sample filled_sample() {
    Sample s;
    s.level = -3;
    s.label = "q\"\\\n\x01";
    s.active = true;
    s.big = std::numeric_limits<s64>::min();
    s.huge = std::numeric_limits<u64>::max();
    s.ratio = 0.25f;
    s.weight = 1e20;
    s.shade = Shade::GLOOMY;
    s.marks = Marks::CUT_AND_HELD;
    s.gaps = Gaps::WIDE;
    s.parts = {SampleBase{2, "a"}};
    s.extra = std::make_unique<SampleBase>();
    auto table = std::make_shared<JSON_Object>();
    table->emplace("z", json_value_make(true));
    table->emplace("a", json_value_make(std::vector<JSON_Value>{}));
    s.blob = json_value_make(table);
    s.nickname = "Mo";
    s.kind = &type_info_of<Sample>();
    return s;
}

TEST(TypedWriter, WritesTheDefaultRecordOneMemberPerLine) {
    EXPECT_EQ(json_write_string(Sample{}),
              "{\n"
              "\t\"level\": 1,\n"
              "\t\"label\": \"base\",\n"
              "\t\"id\": 7,\n"
              "\t\"active\": false,\n"
              "\t\"small\": 0,\n"
              "\t\"count\": 0,\n"
              "\t\"big\": 0,\n"
              "\t\"huge\": 0,\n"
              "\t\"ratio\": 0.5,\n"
              "\t\"weight\": 2,\n"
              "\t\"shade\": \"LIGHT\",\n"
              "\t\"marks\": \"NONE\",\n"
              "\t\"gaps\": \"0\",\n"
              "\t\"pair\": [\n"
              "\t\t3,\n"
              "\t\t4\n"
              "\t],\n"
              "\t\"parts\": [\n"
              "\t],\n"
              "\t\"extra\": null,\n"
              "\t\"blob\": null,\n"
              "\t\"nick name\": \"\",\n"
              "\t\"kind\": null\n"
              "}");
}

TEST(TypedWriter, WritesNestedValuesOnOneLineWithoutIndent) {
    EXPECT_EQ(json_write_string(Pairish{}, one_line), R"({"a": 1,"b": [1,2]})");
    EXPECT_EQ(json_write_string(filled_sample(), one_line),
              R"({"level": -3,"label": "q\"\\\n\u0001","id": 7,"active": true,"small": 0,"count": 0,)"
              R"("big": -9223372036854775808,"huge": 18446744073709551615,"ratio": 0.25,)"
              R"("weight": 100000000000000000000,"shade": "DARK","marks": "CUT | HELD","gaps": "WIDE",)"
              R"("pair": [3,4],"parts": [{"level": 2,"label": "a"}],"extra": {"level": 1,"label": "base"},)"
              R"("blob": {"a": [],"z": true},"nick name": "Mo","kind": "Sample"})");
}

TEST(TypedWriter, EnumerationTextNamesValuesAndShowsWhatHasNoName) {
    struct Case {
        Sample sample;
        std::string_view key;
        std::string_view text;
    };
    auto with = [](auto set) {
        Sample s;
        set(s);
        return s;
    };
    const Case cases[] = {
        {with([](Sample& s) { s.gaps = Gaps{3}; }), "gaps", "\"WIDE | 0x1\""},
        {with([](Sample& s) { s.gaps = Gaps{1}; }), "gaps", "\"1\""},
        {with([](Sample& s) { s.gaps = Gaps{6}; }), "gaps", "\"WIDE | DEEP\""},
        {with([](Sample& s) { s.marks = Marks{0x83}; }), "marks", "\"CUT | HELD | 0x80\""},
        {with([](Sample& s) { s.shade = Shade{9}; }), "shade", "\"(enum out of range: 9)\""},
        {with([](Sample& s) { s.shade = Shade{0}; }), "shade", "\"0\""},
    };
    for (const Case& c : cases) {
        std::string text = json_write_string(c.sample, one_line);
        std::string member = "\"" + std::string(c.key) + "\": " + std::string(c.text) + ",";
        EXPECT_NE(text.find(member), std::string::npos) << member << " in " << text;
    }
}

TEST(TypedWriter, NonFiniteFloatsAreNullUnlessAskedForStrings) {
    EXPECT_EQ(json_write_string(Floats{}, one_line),
              R"({"nan": null,"negative_nan": null,"infinity": null,"negative_infinity": null,)"
              R"("tenth": 0.1,"negative_zero": -0})");
    JsonWriteOptions special = one_line;
    special.flags |= JSON_FLOAT_SPECIAL_STRINGS;
    EXPECT_EQ(json_write_string(Floats{}, special),
              R"({"nan": "NaN","negative_nan": "NaN","infinity": "Infinity","negative_infinity": "-Infinity",)"
              R"("tenth": 0.1,"negative_zero": -0})");
}

TEST(TypedWriter, CallbacksChooseMembersAndKeys) {
    JsonWriteOptions no_base = one_line;
    no_base.callbacks.ignore = [](const MemberInfo& m) { return m.name == "base" || m.name == "b"; };
    no_base.callbacks.rename = [](const MemberInfo&) { return std::string_view(); };
    std::string text = json_write_string(Sample{}, no_base);
    EXPECT_TRUE(text.starts_with(R"({"id": 7,)")) << "an ignored USING member drops all it brings: " << text;
    EXPECT_NE(text.find(R"("nickname": "")"), std::string::npos) << "an empty key falls back to the name";
    EXPECT_NE(text.find(R"("secret": 9)"), std::string::npos) << "the notes are the callbacks' business";
    EXPECT_EQ(json_write_string(Pairish{}, no_base), R"({"a": 1})");
    EXPECT_EQ(json_write_string(Pairish{}, JsonWriteOptions{.callbacks = no_base.callbacks}), "{\n\t\"a\": 1\n}");

    JsonWriteOptions none = {};
    none.callbacks.ignore = [](const MemberInfo&) { return true; };
    EXPECT_EQ(json_write_string(Pairish{}, none), "{\n}");
}

TEST(TypedWriter, ConstantMembersAreNeitherWrittenNorRead) {
    static TypeInfo constant_a = [] {
        TypeInfo info = type_info_of<Pairish>();
        info.members[0].flags |= MEMBER_CONSTANT;
        return info;
    }();
    JsonWriteOptions options = one_line;
    options.callbacks.ignore = [](const MemberInfo& m) {
        EXPECT_NE(m.name, "a") << "a constant member is not asked about";
        return false;
    };
    std::string text;
    Pairish value;
    json_write_native(text, &value, constant_a, options, 0);
    EXPECT_EQ(text, R"({"b": [1,2]})");
    Pairish read;
    EXPECT_TRUE(json_parse_string_into(R"({"a": 5, "b": []})", &read, constant_a, {}));
    EXPECT_EQ(read.a, 1);
    EXPECT_TRUE(read.b.empty());
}

TEST(TypedWriter, ScalarsThatReadBackDifferentlyAreStillWritten) {
    Sample s;
    const u8 two = 2;
    std::memcpy(&s.active, &two, 1);
    s.kind = &type_info_of<s32>();
    std::string text = json_write_string(s, one_line);
    EXPECT_NE(text.find(R"("active": true)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("kind": "")"), std::string::npos) << "a type that is no record has no name to write";
}

TEST(TypedWriter, WhatIsWrittenReadsBackToTheSameText) {
    Sample original = filled_sample();
    std::string text = json_write_string(original);
    auto read = json_parse_string<Sample>(text, {.callbacks = {.resolve_type = &resolve_sample_type}});
    ASSERT_TRUE(read.ok) << text;
    EXPECT_EQ(read.value.label, original.label);
    EXPECT_EQ(read.value.huge, original.huge);
    EXPECT_EQ(read.value.marks, Marks::CUT_AND_HELD);
    EXPECT_EQ(read.value.kind, original.kind);
    EXPECT_EQ(json_write_string(read.value), text);
}

}  // namespace
