#include "engine/number_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

namespace {

// Six decimals below this magnitude; above it the integer part is long enough that the formatter's
// own shortest digits take over.
constexpr f64 six_decimal_limit = 9007199254740992.0;  // 2^53: every double at or above is an integer
constexpr u64 decimal_scale = 1000000;
constexpr u32 decimals_written = 6;

using u128 = unsigned __int128;

// The magnitude times one million, rounded half away from zero, computed exactly from the bits:
// printf's rounding of the binary value would write 1/128 as 0.007812.
u128 scaled_to_six_decimals(f64 magnitude) {
    int exponent = 0;
    f64 fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
    u64 mantissa = static_cast<u64>(std::ldexp(fraction, 53));
    int shift = 53 - exponent;  // magnitude = mantissa / 2^shift, shift > 0 below 2^53
    u128 product = u128{mantissa} * decimal_scale;
    if (shift <= 0) return product << -shift;  // from 2^52 on, every double is an integer
    if (shift >= 127) return 0;                // product < 2^73: far below one half
    u128 quotient = product >> shift;
    u128 remainder = product - (quotient << shift);
    u128 half = u128{1} << (shift - 1);
    return remainder >= half ? quotient + 1 : quotient;
}

void append_unsigned(std::string& out, u64 value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_six_decimals(std::string& out, f64 magnitude) {
    u128 scaled = scaled_to_six_decimals(magnitude);
    append_unsigned(out, static_cast<u64>(scaled / decimal_scale));
    u64 fraction = static_cast<u64>(scaled % decimal_scale);
    if (fraction == 0) return;
    char digits[decimals_written];
    for (u32 i = decimals_written; i-- > 0; fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
    u32 count = decimals_written;
    while (digits[count - 1] == '0') --count;
    out += '.';
    out.append(digits, count);
}

// An integer of 2^53 or more: the shortest digits that read back to the same value, padded with
// zeros to the full length of the integer (1e20 is one and twenty zeros, never an exponent).
void append_large_integer(std::string& out, f64 magnitude) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::size_t e = text.find('e');
    s64 power = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), power);
    out += text[0];
    s64 written = 0;
    if (e > 1) {  // "d.ddd": the digits after the point
        out.append(text.substr(2, e - 2));
        written = static_cast<s64>(e - 2);
    }
    // At 2^53 and above the power is at least 15 and the shortest digits number at most 17, so the
    // digits never reach past the point.
    out.append(static_cast<std::size_t>(power - written), '0');
}

}  // namespace

void append_number_text(std::string& out, f64 value) {
    // The spellings PostgreSQL reads back; JSON writes its own forms before it gets here.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::signbit(value)) out += '-';
    if (std::isinf(value)) {
        out += "Infinity";
        return;
    }
    f64 magnitude = std::fabs(value);
    if (magnitude < six_decimal_limit) {
        append_six_decimals(out, magnitude);
    } else {
        append_large_integer(out, magnitude);
    }
}

namespace {

// IEEE 754: an exponent field of all ones is special; a zero fraction field makes it an infinity,
// any other a NaN (the quiet NaN has only the top fraction bit set).
template <class Bits>
FloatClass classify_bits(Bits bits, int fraction_bits, Bits exponent_ones) {
    Bits fraction = bits & static_cast<Bits>((Bits{1} << fraction_bits) - 1);
    bool special = ((bits >> fraction_bits) & exponent_ones) == exponent_ones;
    bool negative = (bits >> (sizeof(Bits) * 8 - 1)) != 0;
    return {special && fraction != 0, special && fraction == 0, negative};
}

}  // namespace

FloatClass float_special_classify(f64 value) {
    return classify_bits(std::bit_cast<u64>(value), 52, u64{0x7FF});
}

FloatClass float_special_classify(f32 value) {
    return classify_bits(std::bit_cast<u32>(value), 23, u32{0xFF});
}

namespace {

constexpr s64 mantissa_digits_kept = 28;
constexpr s64 exponent_value_limit = 100000000;
// Beyond these powers of ten no float64 is other than zero or infinite.
constexpr s64 lowest_power = -323;
constexpr s64 highest_power = 309;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The number's significant digits (at most 28) and the power of ten that scales them:
// value = digits * 10^scale.
struct DecimalDigits {
    char digits[mantissa_digits_kept];
    s64 count = 0;
    s64 scale = 0;
    bool any_digit = false;

    void add(char c, bool in_fraction) {
        any_digit = true;
        if (count == 0 && c == '0') {
            if (in_fraction) --scale;
            return;
        }
        if (count < mantissa_digits_kept) {
            digits[count++] = c;
            if (in_fraction) --scale;
        } else if (!in_fraction) {
            ++scale;  // a dropped integer digit still counts as a zero
        }
    }
};

// Reads "e", an optional sign and at least one digit; leaves `text` alone when they are not there.
s64 read_exponent(std::string_view& text) {
    if (text.size() < 2 || (text[0] != 'e' && text[0] != 'E')) return 0;
    std::size_t i = 1;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || !is_digit(text[i])) return 0;
    s64 value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        if (value < exponent_value_limit) value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(i);
    return negative ? -value : value;
}

f64 digits_to_float(const DecimalDigits& decimal, s64 exponent, bool negative) {
    f64 zero = negative ? -0.0 : 0.0;
    if (decimal.count == 0) return zero;
    s64 scale = decimal.scale + exponent;
    s64 power = scale + decimal.count;  // value = 0.d1d2... * 10^power
    f64 infinity = negative ? -HUGE_VAL : HUGE_VAL;
    if (power < lowest_power) return zero;
    if (power > highest_power) return infinity;
    char buffer[mantissa_digits_kept + 24];
    char* end = std::copy(decimal.digits, decimal.digits + decimal.count, buffer);
    *end++ = 'e';
    end = std::to_chars(end, buffer + sizeof buffer, scale).ptr;
    f64 value = 0;
    auto result = std::from_chars(buffer, end, value);
    if (result.ec == std::errc::result_out_of_range) return power > 0 ? infinity : zero;
    return negative ? -value : value;
}

}  // namespace

NumberRead read_number_text(std::string_view text) {
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    DecimalDigits decimal;
    for (; !rest.empty() && is_digit(rest[0]); rest.remove_prefix(1)) decimal.add(rest[0], false);
    if (!rest.empty() && rest[0] == '.') {
        rest.remove_prefix(1);
        for (; !rest.empty() && is_digit(rest[0]); rest.remove_prefix(1)) decimal.add(rest[0], true);
    }
    if (!decimal.any_digit) return {0, false, text};
    s64 exponent = read_exponent(rest);
    return {digits_to_float(decimal, exponent, negative), true, rest};
}
