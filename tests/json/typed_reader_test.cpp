// The typed reader: JSON text straight into records, by their runtime type information.
#include "json/typed_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <span>

#include "json/json_record.h"
#include "support/json_sample_records.h"
#include "support/log_capture.h"

namespace {

struct Renamed {
    s32 a = 0;
    s32 b = 0;
    s32 c = 0;
};
constexpr auto describe(Tag<Renamed>) {
    return record("Renamed", member("a", &Renamed::a, "JsonName()"), member("b", &Renamed::b, "JsonName(bee"),
                  member("c", &Renamed::c, "JsonName(x)", "JsonName(y)"));
}

const JsonReadOptions with_types{.callbacks = {.resolve_type = &resolve_sample_type}};

JsonRead<Sample> read_sample(std::string_view text, const JsonReadOptions& options = with_types) {
    return json_parse_string<Sample>(text, options);
}

// The single line a read logged, without its level prefix and line feed; "" when none.
std::string only_line(const LogCapture& log) {
    auto lines = log.lines();
    if (lines.empty()) return "";
    if (lines.size() != 1) return "(" + std::to_string(lines.size()) + " lines)";
    std::string line = lines[0];
    if (line.starts_with("[Error] ")) line.erase(0, 8);
    if (line.ends_with('\n')) line.pop_back();
    return line;
}

// A text, whether it reads, and the one line it logs ("" for none).
struct ReadCase {
    std::string_view text;
    bool ok;
    std::string_view line;
};

void expect_reads(std::span<const ReadCase> cases) {
    for (const ReadCase& c : cases) {
        LogCapture log;
        EXPECT_EQ(read_sample(c.text).ok, c.ok) << c.text;
        EXPECT_EQ(only_line(log), c.line) << c.text;
    }
}

TEST(TypedReader, FillsEveryKindOfMember) {
    LogCapture log;
    auto read = read_sample(R"({
        "level": 5, "label": "top",
        "id": 42, "active": true, "small": -8, "count": 65535,
        "big": -9223372036854775808, "huge": 18446744073709551615,
        "ratio": 0.25, "weight": -1.5e3,
        "shade": " Shade.DARK ", "marks": "CUT | HELD", "gaps": ".DEEP",
        "pair": [10, 20],
        "parts": [{"level": 2}, {"label": "second"}],
        "extra": {"level": 3},
        "blob": {"k": [1, "two", null]},
        "nick name": "Mo", "secret": 1,
        "kind": "SampleBase"
    })");
    ASSERT_TRUE(read.ok);
    const Sample& s = read.value;
    EXPECT_EQ(s.level, 5);
    EXPECT_EQ(s.label, "top");
    EXPECT_EQ(s.id, sample_id{42});
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.small, -8);
    EXPECT_EQ(s.count, 65535);
    EXPECT_EQ(s.big, std::numeric_limits<s64>::min());
    EXPECT_EQ(s.huge, std::numeric_limits<u64>::max());
    EXPECT_EQ(s.ratio, 0.25f);
    EXPECT_EQ(s.weight, -1500.0);
    EXPECT_EQ(s.shade, Shade::DARK);
    EXPECT_EQ(s.marks, Marks::CUT_AND_HELD);
    EXPECT_EQ(s.gaps, Gaps::DEEP);
    EXPECT_EQ(s.pair, (std::array<s32, 2>{10, 20}));
    ASSERT_EQ(s.parts.size(), 2u);
    EXPECT_EQ(s.parts[0].level, 2);
    EXPECT_EQ(s.parts[0].label, "base");
    EXPECT_EQ(s.parts[1].label, "second");
    ASSERT_TRUE(s.extra);
    EXPECT_EQ(s.extra->level, 3);
    EXPECT_EQ(s.extra->label, "base");
    const JSON_Value* k = json_value_find(s.blob, "k");
    ASSERT_TRUE(k && k->type == JSON_Type::ARRAY && k->array.size() == 3);
    EXPECT_EQ(k->array[1].str, "two");
    EXPECT_EQ(s.nickname, "Mo");
    EXPECT_EQ(s.secret, 1) << "the reader does not ask the ignore callback";
    EXPECT_EQ(s.kind, &type_info_of<SampleBase>());
    EXPECT_TRUE(log.lines().empty());
}

TEST(TypedReader, UsingMemberReadsNestedOrFlatAndLaterKeysWin) {
    auto nested = read_sample(R"({"base": {"level": 5, "label": "n"}})");
    auto flat = read_sample(R"({"label": "n", "level": 4, "level": 5})");
    ASSERT_TRUE(nested.ok && flat.ok);
    EXPECT_EQ(nested.value.level, 5);
    EXPECT_EQ(flat.value.level, 5);
    EXPECT_EQ(nested.value.label, flat.value.label);
}

TEST(TypedReader, NullClearsPointersTypesAndFloatsAndKeepsOthers) {
    LogCapture log;
    JsonReadOptions null_as_nan = with_types;
    null_as_nan.flags |= JSON_FLOAT_NULL_AS_NAN;
    auto cleared = read_sample(
        R"({"extra": null, "kind": null, "ratio": null, "weight": null, "blob": [], "blob": null})", null_as_nan);
    ASSERT_TRUE(cleared.ok);
    EXPECT_FALSE(cleared.value.extra);
    EXPECT_EQ(cleared.value.kind, nullptr);
    EXPECT_EQ(std::bit_cast<u32>(cleared.value.ratio), 0x7FFFFFFFu);
    EXPECT_EQ(std::bit_cast<u64>(cleared.value.weight), 0x7FFFFFFFFFFFFFFFu);
    EXPECT_EQ(cleared.value.blob.type, JSON_Type::NULL_VALUE) << "null is a value like any other for a tree";
    EXPECT_TRUE(log.lines().empty());

    for (std::string_view key : {"label", "count", "pair", "shade", "base", "id"}) {
        log.clear();
        std::string text = "{\"" + std::string(key) + "\": null}";
        auto kept = read_sample(text);
        EXPECT_TRUE(kept.ok) << key;
        std::string line = only_line(log);
        EXPECT_TRUE(line.starts_with("Found NULL value for non-pointer type \"")) << line;
        EXPECT_TRUE(line.ends_with("\" of field \"" + std::string(key) + "\". Keeping default value instead.")) << line;
    }
    EXPECT_EQ(read_sample(R"({"label": null})").value.label, "base");
}

TEST(TypedReader, KindMismatchNamesTheKindAndQuotesFiftyBytes) {
    LogCapture log;
    std::string tail(60, 'x');
    auto read = read_sample("{\"label\": true, \"" + tail + "\": 1}");
    EXPECT_FALSE(read.ok);
    std::string quoted = (" true, \"" + tail).substr(0, 50);
    EXPECT_EQ(only_line(log), "Cannot parse BOOL value into type \"" + std::string(type_info_of<std::string>().name) +
                                  "\". Remaining input is: " + quoted + "…");

    struct Case {
        std::string_view text;
        std::string_view kind;
    };
    for (Case c : {Case{R"({"level": "5"})", "STRING"}, Case{R"({"label": 5})", "INTEGER"},
                   Case{R"({"level": [5]})", "ARRAY"}, Case{R"({"pair": {}})", "STRUCT"},
                   Case{R"({"active": 1})", "INTEGER"}, Case{R"({"ratio": "0.5"})", "STRING"}}) {
        log.clear();
        EXPECT_FALSE(read_sample(c.text).ok) << c.text;
        EXPECT_TRUE(only_line(log).starts_with("Cannot parse " + std::string(c.kind) + " value")) << only_line(log);
    }
}

TEST(TypedReader, NumbersAreCheckedAgainstTheirType) {
    const ReadCase cases[] = {
        {R"({"small": 127})", true, ""},
        {R"({"small": - 128})", true, ""},
        {R"({"small": +5})", true, ""},
        {R"({"small": 128})", false, "The value '128' is out of range. (It must be between -128 and 127.)"},
        {R"({"count": -1})", false, "Could not parse \"-1}\" as an unsigned integer."},
        {R"({"count": +1})", false, "Could not parse \"+1}\" as an unsigned integer."},
        {R"({"huge": 18446744073709551616})", false,
         "The value '18446744073709551616' is out of range. (It must be between 0 and 18446744073709551615.)"},
        {R"({"big": 99999999999999999999})", false,
         "The value '99999999999999999999' is out of range. (It must be between -9223372036854775808 and "
         "9223372036854775807.)"},
        {R"({"big": -x})", false, "Could not parse \"-x}\" as an integer."},
        {R"({"big": 1.5})", false, ""},
        {R"({"shade": 9})", true, ""},
        {R"({"shade": 256})", false, "The value '256' is out of range. (It must be between 0 and 255.)"},
        // A float member holds finite numbers only, within its own range: a NaN or an infinity
        // (which is what narrowing 3.5e38 to 32 bits gives) is no progress or position of the game.
        {R"({"ratio": 3.4e38})", true, ""},
        {R"({"ratio": -3.5e38})", false,
         "The value '-3.5e38' is out of range for float field \"ratio\" of type float."},
        {R"({"weight": 3.5e38})", true, ""},
        {R"({"weight": 1e309})", false, "The value '1e309' is out of range for float field \"weight\" of type double."},
        {R"({"ratio": null})", false,
         "Found NULL value for float field \"ratio\" of type float, which holds finite numbers only."},
        {R"({"weight": "NaN"})", false,
         "Cannot parse STRING value into type \"double\". Remaining input is:  \"NaN\"}\u2026"},
    };
    expect_reads(cases);
    LogCapture log;
    EXPECT_EQ(read_sample(R"({"small": 128})").value.small, 0) << "a value out of range changes nothing";
    EXPECT_EQ(read_sample(R"({"small": - 128})").value.small, -128);
    EXPECT_EQ(to_underlying(read_sample(R"({"shade": 9})").value.shade), 9);
}

TEST(TypedReader, EnumNamesAndFlags) {
    EXPECT_EQ(read_sample(R"({"shade": "\tGLOOMY "})").value.shade, Shade::DARK);
    EXPECT_EQ(read_sample(R"({"marks": "HELD|CUT|CUT"})").value.marks, Marks::CUT_AND_HELD);
    auto none = read_sample(R"({"marks": "CUT", "gaps": "0"})");
    ASSERT_TRUE(none.ok) << "the writer's text for no flags reads back";
    EXPECT_EQ(none.value.gaps, Gaps{});

    struct Case {
        std::string_view text;
        std::string_view line;
    };
    const Case cases[] = {
        {R"({"shade": "Colour.DARK"})", "Enum \"Shade\" does not contain a member named \"Colour.DARK\"."},
        {R"({"shade": "dark"})", "Enum \"Shade\" does not contain a member named \"dark\"."},
        {R"({"marks": ""})", "Enum \"Marks\" does not contain a member named \"\"."},
        {R"({"marks": "CUT||HELD"})", "Enum \"Marks\" does not contain a member named \"\"."},
        {R"({"marks": "CUT | BENT"})", "Enum \"Marks\" does not contain a member named \"BENT\"."},
    };
    for (const Case& c : cases) {
        LogCapture log;
        auto read = read_sample(c.text);
        EXPECT_FALSE(read.ok) << c.text;
        EXPECT_EQ(only_line(log), c.line) << c.text;
        EXPECT_EQ(read.value.marks, Marks::NONE) << "a failed flags read changes nothing";
        EXPECT_EQ(read.value.shade, Shade::LIGHT);
    }
}

TEST(TypedReader, FixedArraysAlwaysHoldAllTheirElements) {
    LogCapture log;
    auto shorter = read_sample(R"({"pair": [8]})");
    EXPECT_FALSE(shorter.ok);
    EXPECT_EQ(shorter.value.pair, (std::array<s32, 2>{8, 0})) << "the missing element takes its default";
    EXPECT_EQ(only_line(log), "Expected array of size 2, but found array of size 1.");

    log.clear();
    auto longer = read_sample(R"({"pair": [1, 2, 3]})");
    EXPECT_FALSE(longer.ok);
    EXPECT_EQ(only_line(log), "Expected array of size 2, but found array of with at least 3 elements");

    log.clear();
    EXPECT_FALSE(read_sample(R"({"pair": [1, 2,]})").ok);
    EXPECT_FALSE(read_sample(R"({"parts": [{},]})").ok);
    EXPECT_FALSE(read_sample(R"({"blob": [1,]})").ok);
    EXPECT_FALSE(read_sample(R"({"unknown": [1,]})").ok);
    EXPECT_FALSE(read_sample(R"({"parts": [{} {}]})").ok);
    EXPECT_TRUE(log.lines().empty()) << only_line(log);
}

TEST(TypedReader, GrowableArraysReplaceTheirElementsAndKeepAPartialRead) {
    LogCapture log;
    auto read =
        read_sample(R"({"parts": [{"level": 1}, {"level": 2}], "parts": [{"level": 3}, {"level": 4, "label": 5}]})");
    EXPECT_FALSE(read.ok);
    ASSERT_EQ(read.value.parts.size(), 2u) << "the failed element stays counted";
    EXPECT_EQ(read.value.parts[0].level, 3);
    EXPECT_EQ(read.value.parts[1].level, 4);
    auto empty = read_sample(R"({"parts": [ ]})");
    EXPECT_TRUE(empty.ok && empty.value.parts.empty());
}

TEST(TypedReader, ObjectsSkipUnknownKeysAndRefuseBadSyntax) {
    LogCapture log;
    auto skipped = read_sample(R"({"a": 1, "b": "x", "c": [true, {"d": [null]}], "e": {}, "level": 6})");
    ASSERT_TRUE(skipped.ok);
    EXPECT_EQ(skipped.value.level, 6);
    for (std::string_view bad : {R"({"a": [1 2], "level": 6})", R"({"level": 6,})", R"({"level" 6})",
                                 R"({"level": 6 "label": "x"})", R"({level: 6})", R"({"a": tru})"}) {
        EXPECT_FALSE(read_sample(bad).ok) << bad;
    }
    ASSERT_EQ(log.lines().size(), 1u) << "only the mistyped literal is reported";

    log.clear();
    JsonReadOptions strict = with_types;
    strict.ignore_unknown = false;
    EXPECT_FALSE(read_sample(R"({"level": 6, "levels": 7})", strict).ok);
    EXPECT_EQ(only_line(log), "Missing member levels in Sample");
}

TEST(TypedReader, TypeMembersNeedAResolverThatKnowsTheName) {
    LogCapture log;
    EXPECT_FALSE(read_sample(R"({"kind": "Tree"})").ok);
    EXPECT_EQ(only_line(log), "Unknown Type name \"Tree\" for field \"kind\".");
    log.clear();
    EXPECT_FALSE(read_sample(R"({"kind": "Sample"})", JsonReadOptions{}).ok);
    EXPECT_EQ(only_line(log),
              "Cannot parse Type field \"kind\" from \"Sample\" because no type resolver was provided.");
}

TEST(TypedReader, SpecialFloatStringsNeedTheirFlag) {
    JsonReadOptions special = with_types;
    special.flags |= JSON_FLOAT_SPECIAL_STRINGS;
    auto read = read_sample(R"({"ratio": "-Infinity", "weight": "NaN"})", special);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.value.ratio, -std::numeric_limits<f32>::infinity());
    EXPECT_TRUE(std::isnan(read.value.weight));

    LogCapture log;
    auto unsupported = read_sample(R"({"weight": "infinity"})", special);
    EXPECT_TRUE(unsupported.ok);
    EXPECT_EQ(unsupported.value.weight, 2.0);
    EXPECT_EQ(only_line(log), "Found unsupported string value \"infinity\" for field \"weight\" of type double.");
}

TEST(TypedReader, NestingDeeperThan256Fails) {
    auto nested = [](std::string_view key, int depth) {
        return "{\"" + std::string(key) + "\": " + std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']') + "}";
    };
    // The record itself is one level: 255 more reach the limit.
    EXPECT_TRUE(read_sample(nested("unknown", 255)).ok);
    EXPECT_FALSE(read_sample(nested("unknown", 256)).ok);
    EXPECT_TRUE(read_sample(nested("blob", 255)).ok);
    EXPECT_FALSE(read_sample(nested("blob", 256)).ok);
    EXPECT_FALSE(read_sample(nested("unknown", 100000)).ok) << "no stack is exhausted";
}

TEST(TypedReader, MalformedJsonNameNotesFallBackToTheMemberName) {
    LogCapture log;
    auto read = json_parse_string<Renamed>(R"({"a": 1, "bee": 2, "b": 3, "x": 4, "y": 5})");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.value.a, 1);
    EXPECT_EQ(read.value.b, 3);
    EXPECT_EQ(read.value.c, 4) << "the first well-formed note names the key";
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        lines[0],
        "[Error] Invalid JsonName note format. Expected a name in parenthesis, but the note was \"JsonName()\".\n");
}

TEST(TypedReader, TheTextHoldsOneValueAndOnlyWhitespaceAfterIt) {
    using namespace std::string_view_literals;
    const ReadCase cases[] = {
        {"", false, ""},
        {" \t\r\n", false, ""},
        {" {} ", true, ""},
        {"{}\r\n", true, ""},
        {R"({"level": 3} x)", false, "Unexpected trailing characters: x"},
        {"{} {}", false, "Unexpected trailing characters: {}"},
        {"{}\f", false, "Unexpected trailing characters: \\x0C"},
        {"{}\0"sv, false, "Unexpected trailing characters: \\x00"},
        {"null", true,
         "Found NULL value for non-pointer type \"Sample\" of field \"\". Keeping default value instead."},
    };
    expect_reads(cases);
    LogCapture log;
    EXPECT_EQ(read_sample(R"({"level": 3} x)").value.level, 3) << "what was read is handed back";
    auto cut = read_sample(R"({"level": 3, "label": "x", "pair": [5)");
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.value.level, 3);
    EXPECT_EQ(cut.value.label, "x");
    EXPECT_EQ(cut.value.id, sample_id{7}) << "members not reached keep their defaults";
}

// A text that reaches every path of the reader: members of every kind, nesting, escapes.
constexpr std::string_view rich_text = R"({"level": 5, "label": "t\"\u00e9\n", "id": 42, "active": false,
"small": -8, "count": 7, "big": -90, "huge": 90, "ratio": 0.25, "weight": -1.5e3, "shade": "DARK",
"marks": "CUT | HELD", "gaps": "WIDE", "pair": [10, 20], "parts": [{"level": 2}, {"label": "s"}],
"extra": {"level": 3}, "blob": {"k": [1, "two", null, {"x": false}]}, "nick name": "Mo",
"kind": "SampleBase", "unknown": [{"a": [1.5e2, "b"]}, null, true]})";

TEST(TypedReader, TruncatedAndMutatedTextFailsWithoutHarm) {
    LogCapture log;
    ASSERT_TRUE(read_sample(rich_text).ok);
    for (std::size_t length = 0; length < rich_text.size(); ++length) {
        EXPECT_FALSE(read_sample(rich_text.substr(0, length)).ok) << length;
    }
    std::string text(rich_text);
    std::size_t failed = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (char replacement : {'"', '\\', '{', '}', '[', ']', ',', ':', '-', '0', 'n', '\0', '\x80'}) {
            std::string mutated = text;
            mutated[at] = replacement;
            failed += !read_sample(mutated).ok;
        }
        log.clear();
    }
    EXPECT_GT(failed, text.size()) << "most mutations break the text";
}

}  // namespace
