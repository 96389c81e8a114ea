// The generic JSON writer: appends the text of a JSON_Value tree. Deterministic: object members are
// written in ascending byte order of their keys, whatever order the table holds them in. Never
// fails. Any thread; it touches only the tree (read) and the string it appends to.
#pragma once

#include <string>
#include <string_view>

#include "engine/types.h"
#include "json/json_value.h"

// `indent` is repeated once per level at the start of each line; empty writes one line. `depth` is
// the level of the value's own opening bracket (0 for the outermost value). `flags` is a
// JsonFloatFlags word and only matters for NaN and infinite numbers.
void json_write_json_value(std::string& out, const JSON_Value& value, std::string_view indent, s64 depth, u64 flags);

// Writes a NaN or an infinity: null, or with JSON_FLOAT_SPECIAL_STRINGS in `flags` the quoted
// "NaN", "Infinity" or "-Infinity". Both the generic and the typed writer use it.
void append_special_float(std::string& out, u64 flags, bool is_nan, bool is_negative);
