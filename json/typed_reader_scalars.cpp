// Scalars of the typed reader: enumeration names, decimal integers with their range check, floats.
// A scalar is written only after the whole value has been read and checked, so a failure leaves
// the destination as it was.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/log.h"
#include "json/json_string.h"
#include "json/typed_reader_parts.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view trim(std::string_view text) {
    auto is_trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_trimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_trimmed(text.back())) text.remove_suffix(1);
    return text;
}

// A decimal integer as read: its sign, its magnitude, and whether the magnitude passed 64 bits.
struct DecimalRead {
    bool ok = false;
    bool negative = false;
    bool overflow = false;
    u64 magnitude = 0;
    std::string_view digits;
    std::string_view rest;
};

DecimalRead read_decimal(std::string_view text, bool allow_sign) {
    DecimalRead read;
    text = skip_blanks(text);
    if (allow_sign && !text.empty() && (text.front() == '-' || text.front() == '+')) {
        read.negative = text.front() == '-';
        text = skip_blanks(text.substr(1));
    }
    std::size_t count = 0;
    while (count < text.size() && is_digit(text[count])) {
        u64 digit = static_cast<u64>(text[count] - '0');
        if (read.magnitude > (~u64{0} - digit) / 10) read.overflow = true;
        read.magnitude = read.magnitude * 10 + digit;
        ++count;
    }
    read.ok = count > 0;
    read.digits = text.substr(0, count);
    read.rest = text.substr(count);
    return read;
}

struct IntegerRange {
    s64 lowest = 0;
    u64 highest = 0;
};

IntegerRange range_of(const TypeInfo& integer) {
    u32 bits = static_cast<u32>(integer.size * 8);
    if (integer.is_signed) {
        u64 highest = (u64{1} << (bits - 1)) - 1;
        return {-static_cast<s64>(highest) - 1, highest};
    }
    return {0, bits == 64 ? ~u64{0} : (u64{1} << bits) - 1};
}

bool fits(const DecimalRead& read, const TypeInfo& integer, IntegerRange range) {
    if (read.overflow) return false;
    if (!read.negative) return read.magnitude <= range.highest;
    return read.magnitude == 0 || (integer.is_signed && read.magnitude <= range.highest + 1);
}

// Writes the value after checking its range; reports a value that does not fit.
bool write_checked(const TypeInfo& integer, void* destination, const DecimalRead& read) {
    IntegerRange range = range_of(integer);
    if (!fits(read, integer, range)) {
        std::string shown = read.negative ? "-" : "";
        if (read.overflow) {
            shown += read.digits;
        } else {
            shown += std::to_string(read.magnitude);
        }
        log_error("The value '%' is out of range. (It must be between % and %.)", Untrusted{shown}, range.lowest,
                  range.highest);
        return false;
    }
    write_integer_bits(integer, destination, read.negative ? u64{0} - read.magnitude : read.magnitude);
    return true;
}

// A name as written: blanks around it, and the enumeration's own name and a dot before it, or a
// lone dot, are not part of it.
std::string_view prepare_enum_name(std::string_view name, std::string_view enum_name) {
    name = trim(name);
    if (name.size() > enum_name.size() && name.starts_with(enum_name) && name[enum_name.size()] == '.') {
        return name.substr(enum_name.size() + 1);
    }
    if (name.starts_with('.')) name.remove_prefix(1);
    return name;
}

const EnumValue* find_enum_value(const TypeInfo& type, std::string_view written) {
    std::string_view name = prepare_enum_name(written, type.name);
    for (const EnumValue& value : type.values) {
        if (value.name == name) return &value;
    }
    log_error("Enum \"%\" does not contain a member named \"%\".", type.name, Untrusted{name});
    return nullptr;
}

// The names of a flags enumeration are joined by "|"; every name must be known. "0" alone is what
// the writer gives for no flags when no name stands for zero.
bool read_flag_names(const TypeInfo& type, std::string_view text, u64& bits) {
    bits = 0;
    if (trim(text) == "0") return true;
    bool all_known = true;
    while (true) {
        std::size_t bar = text.find('|');
        const EnumValue* value = find_enum_value(type, text.substr(0, bar));
        if (value) {
            bits |= static_cast<u64>(value->value);
        } else {
            all_known = false;
        }
        if (bar == std::string_view::npos) return all_known;
        text.remove_prefix(bar + 1);
    }
}

}  // namespace

JsonTextRead parse_enum_string(std::string_view text, void* destination, const TypeInfo& type) {
    StringRead read = parse_string(text);
    if (!read.ok) return read_failed(read.rest);
    DecimalRead value;
    value.ok = true;
    if (type.is_flags) {
        if (!read_flag_names(type, read.value, value.magnitude)) return read_failed(read.rest);
    } else {
        const EnumValue* found = find_enum_value(type, read.value);
        if (!found) return read_failed(read.rest);
        value.negative = found->value < 0;
        value.magnitude = value.negative ? u64{0} - static_cast<u64>(found->value) : static_cast<u64>(found->value);
    }
    if (!write_checked(*type.integer, destination, value)) return read_failed(read.rest);
    return {read.rest, true};
}

JsonTextRead parse_and_write_integer(const TypeInfo& integer, void* destination, std::string_view text) {
    DecimalRead read = read_decimal(text, integer.is_signed);
    if (!read.ok) {
        if (integer.is_signed) {
            log_error("Could not parse \"%\" as an integer.", Untrusted{text});
        } else {
            log_error("Could not parse \"%\" as an unsigned integer.", Untrusted{text});
        }
        return read_failed(text);
    }
    if (!write_checked(integer, destination, read)) return read_failed(read.rest);
    return {read.rest, true};
}

bool float_value_fits(const TypeInfo& type, f64 value) {
    if (!std::isfinite(value)) return false;
    // Compared before the narrowing: narrowing a double beyond the range is undefined.
    return type.size != 4 || std::fabs(value) <= static_cast<f64>(std::numeric_limits<f32>::max());
}

void store_float_value(const TypeInfo& type, void* destination, f64 value) {
    if (type.size == 4) {
        // Narrowing keeps NaN's payload only by chance of the instruction: say which NaN it is.
        auto narrow = value != value ? std::bit_cast<f32>(u32{0x7FFFFFFF}) : static_cast<f32>(value);
        std::memcpy(destination, &narrow, sizeof narrow);
    } else {
        std::memcpy(destination, &value, sizeof value);
    }
}

void store_special_float(std::string_view text, void* destination, const TypeInfo& type, std::string_view field_name) {
    if (text == "NaN") {
        store_float_value(type, destination, json_nan);
    } else if (text == "Infinity") {
        store_float_value(type, destination, std::bit_cast<f64>(u64{0x7FF0000000000000}));
    } else if (text == "-Infinity") {
        store_float_value(type, destination, std::bit_cast<f64>(u64{0xFFF0000000000000}));
    } else {
        log_error("Found unsupported string value \"%\" for field \"%\" of type %.", Untrusted{text},
                  Untrusted{field_name}, type.name);
    }
}
