// The pieces of the typed reader that its source files share: arrays, enum names, integers and
// floats call back into the value reader, and it into them. Not for use outside the reader; the
// reader's entries are in json/typed_reader.h. Any thread, like the reader.
#pragma once

#include <bit>
#include <string_view>

#include "engine/record/type_info.h"
#include "json/typed_reader.h"

// The NaN that a null read into a float member stores, all fraction bits set.
inline const f64 json_nan = std::bit_cast<f64>(u64{0x7FFFFFFFFFFFFFFF});

inline JsonTextRead read_failed(std::string_view rest) {
    return {rest, false};
}

// Skips spaces, tabs, line feeds and carriage returns: JSON's whitespace and nothing more.
std::string_view skip_json_whitespace(std::string_view text);

// True when `type` is of the expected kind; otherwise reports the mismatch, quoting the start of
// the value's text, and gives false. `named` is the type the message names, when not `type`.
bool kind_fits(TypeKind expected, const TypeInfo& type, std::string_view value_text, const TypeInfo* named = nullptr);

// The value reader at a nesting depth: the number of arrays and objects around the value.
JsonTextRead parse_value_at_depth(std::string_view text, void* destination, const TypeInfo* type,
                                  std::string_view field_name, const JsonReadOptions& options, s64 depth);

// `text` begins with "["; `depth` counts this array. Destination and type are both given or both
// null (skipping). Fixed arrays always end up holding all their elements, defaults for the missing.
JsonTextRead parse_array(std::string_view text, void* destination, const TypeInfo* type, const JsonReadOptions& options,
                         s64 depth);

// `text` begins with a double quote; `destination` holds a value of the enumeration `type`.
JsonTextRead parse_enum_string(std::string_view text, void* destination, const TypeInfo& type);

// Reads a decimal integer into an integer of `integer`'s size after checking its range; a value
// that does not fit, 64 bits included, leaves the destination unchanged.
JsonTextRead parse_and_write_integer(const TypeInfo& integer, void* destination, std::string_view text);

// Whether the float type holds the number: finite, and for a float32 no larger in magnitude than
// float32's largest. Rounding to the nearest float32 is not refused.
bool float_value_fits(const TypeInfo& type, f64 value);
// Stores a float into a float32 (nearest) or float64 destination.
void store_float_value(const TypeInfo& type, void* destination, f64 value);
// "NaN", "Infinity" and "-Infinity" are stored; any other text is reported and the value kept.
void store_special_float(std::string_view text, void* destination, const TypeInfo& type, std::string_view field_name);

// A JSON_Value destination receives a generic tree.
bool is_json_value_type(const TypeInfo& type);
JsonTextRead read_json_value_destination(std::string_view text, void* destination, s64 depth);
