// Number text: what the readers accept, how text becomes a float64 and which text a float64 gives.
#include "engine/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

std::string text_of(f64 value) {
    std::string out;
    append_number_text(out, value);
    return out;
}

TEST(NumberText, WritesSixDecimalsRoundedHalfAwayFromZero) {
    struct Case {
        f64 value;
        const char* text;
    };
    const Case cases[] = {
        {1, "1"},
        {0.5, "0.5"},
        {-2.25, "-2.25"},
        {0.1, "0.1"},
        {100, "100"},
        {1.0 / 3.0, "0.333333"},
        {2.0 / 3.0, "0.666667"},
        {1.0 / 128.0, "0.007813"},    // exactly halfway: away from zero
        {-1.0 / 128.0, "-0.007813"},  // and for negatives too
        {0.0000015, "0.000002"},      // these doubles lie a hair above the halfway point
        {0.0000025, "0.000003"},
        {1.0000005, "1.000001"},
        {0.0000005, "0"},  // the double lies a hair below half a millionth
        {1e-7, "0"},
        {-1e-7, "-0"},
        {-0.0, "-0"},
        {0.0, "0"},
        {std::numeric_limits<f64>::denorm_min(), "0"},
        {123456.5, "123456.5"},
        {99999999999.999999, "100000000000"},
        {1e11 + 1.0 / 128.0, "100000000000.007813"},
        {4503599627370495.5, "4503599627370495.5"},
        {4503599627370496.0, "4503599627370496"},  // from 2^52 on the doubles are integers
        {9007199254740991.0, "9007199254740991"},
        {9007199254740992.0, "9007199254740992"},
        {std::numeric_limits<f64>::quiet_NaN(), "NaN"},
        {std::numeric_limits<f64>::infinity(), "Infinity"},
        {-std::numeric_limits<f64>::infinity(), "-Infinity"},
        {1e20, "100000000000000000000"},
        {-1e20, "-100000000000000000000"},
        {1e23, "100000000000000000000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(c.value), c.text) << c.text;
    std::string max = text_of(std::numeric_limits<f64>::max());
    EXPECT_EQ(max.size(), 309u);
    EXPECT_EQ(max.find_first_not_of("0123456789"), std::string::npos);
}

TEST(NumberText, ReadsNumbersAndLeavesTheRest) {
    struct Case {
        const char* text;
        f64 value;
        const char* rest;
    };
    const Case cases[] = {
        {"0", 0, ""},
        {"007", 7, ""},
        {"+1", 1, ""},
        {".5", 0.5, ""},
        {"5.", 5, ""},
        {"1e5", 1e5, ""},
        {"1E+05", 1e5, ""},
        {"1e-2", 0.01, ""},
        {"-12.375,", -12.375, ","},
        {"1e", 1, "e"},
        {"1e+", 1, "e+"},
        {"1.5.3", 1.5, ".3"},
        {"0x10", 0, "x10"},
        {"1e308", 1e308, ""},
        {"0.1", 0.1, ""},
        {"2.2250738585072014e-308", 2.2250738585072014e-308, ""},
        {"4.9406564584124654e-324", std::numeric_limits<f64>::denorm_min(), ""},
        {"1.7976931348623157e308", std::numeric_limits<f64>::max(), ""},
        {"1e400", HUGE_VAL, ""},
        {"1e309", HUGE_VAL, ""},
        {"2e308", HUGE_VAL, ""},
        {"-1e400", -HUGE_VAL, ""},
        {"1e-400", 0, ""},
        {"1e999999999999999999", HUGE_VAL, ""},
        {"0e999999999999999999", 0, ""},
        {"0.000000000000000000000000000000000000001e39", 1, ""},
        // 30 significant digits: the last two are cut, never rounded in.
        {"123456789012345678901234567899", 123456789012345678901234567800.0, ""},
        {"1.23456789012345678901234567899", 1.234567890123456789012345678, ""},
        {"9007199254740993", 9007199254740992.0, ""},  // a tie rounds to even
    };
    for (const Case& c : cases) {
        NumberRead read = read_number_text(c.text);
        EXPECT_TRUE(read.ok) << c.text;
        EXPECT_EQ(read.value, c.value) << c.text;
        EXPECT_EQ(read.rest, c.rest) << c.text;
    }
}

TEST(NumberText, ZerosKeepTheSignOfTheText) {
    for (const char* text : {"-0", "-0.000", "-0e5", "-1e-400"}) {
        NumberRead read = read_number_text(text);
        EXPECT_TRUE(read.ok && read.value == 0 && std::signbit(read.value)) << text;
    }
    EXPECT_FALSE(std::signbit(read_number_text("0e5").value));
}

TEST(NumberText, RefusesTextWithoutDigits) {
    for (const char* text : {"", "-", "+", ".", "-.", "+.e5", "NaN", "Infinity", "inf", "e5", " 1"}) {
        NumberRead read = read_number_text(text);
        EXPECT_FALSE(read.ok) << text;
        EXPECT_EQ(read.value, 0) << text;
        EXPECT_EQ(read.rest, text) << text;
    }
}

TEST(NumberText, WrittenTextReadsBackAtSixDecimals) {
    const f64 values[] = {0.1, -3.5, 1.0 / 3.0, 1234.000001, 1e-6, 5e10 + 0.25, 1e20, 1.5e300, -7e22};
    for (f64 value : values) {
        std::string text = text_of(value);
        NumberRead read = read_number_text(text);
        ASSERT_TRUE(read.ok) << text;
        EXPECT_TRUE(read.rest.empty()) << text;
        EXPECT_NEAR(read.value, value, std::fabs(value) >= 1e11 ? 0 : 5e-7) << text;
    }
}

TEST(NumberText, ClassifiesSpecialFloatsByTheirBits) {
    struct Case {
        u64 bits;
        bool nan, infinite, negative;
    };
    const Case cases[] = {
        {0x7FF8000000000000, true, false, false},  // quiet NaN: top fraction bit only
        {0x7FF0000000000001, true, false, false},  // lowest fraction bit only
        {0xFFF8000000000000, true, false, true},   {0x7FF0000000000000, false, true, false},
        {0xFFF0000000000000, false, true, true},   {0x8000000000000000, false, false, true},
        {0x3FF0000000000000, false, false, false},
    };
    for (const Case& c : cases) {
        FloatClass k = float_special_classify(std::bit_cast<f64>(c.bits));
        EXPECT_EQ(k.is_nan, c.nan) << std::hex << c.bits;
        EXPECT_EQ(k.is_infinite, c.infinite) << std::hex << c.bits;
        EXPECT_EQ(k.is_negative, c.negative) << std::hex << c.bits;
    }
    FloatClass nan32 = float_special_classify(std::bit_cast<f32>(u32{0x7F800001}));
    FloatClass inf32 = float_special_classify(std::bit_cast<f32>(u32{0xFF800000}));
    FloatClass max32 = float_special_classify(std::numeric_limits<f32>::max());
    EXPECT_TRUE(nan32.is_nan && !nan32.is_infinite);
    EXPECT_TRUE(inf32.is_infinite && inf32.is_negative && !inf32.is_nan);
    EXPECT_FALSE(max32.is_nan || max32.is_infinite);
}

}  // namespace
