// The generic JSON reader: turns JSON text into a JSON_Value tree without knowing its shape. A
// recursive descent over one string: each procedure reads one construct from the front of the
// text it is given and returns the text after it, a view into the caller's text. Only string
// contents are copied. No state between calls: any thread may read its own text.
//
// Failures are silent except two logged errors: a mistyped literal ("Unexpected token") and text
// after a complete value ("Unexpected trailing characters"). A failed read still hands back what
// was built before the failure; callers treat that value as unusable.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/types.h"
#include "json/json_value.h"

struct JsonValueRead {
    bool ok = false;
    JSON_Value value;
};
// Reads one complete JSON text: one value with only spaces, tabs, line feeds and carriage returns
// around it.
JsonValueRead json_parse_string(std::string_view text);

// Arrays and objects nested deeper than this fail like any other malformed text, so that no text
// can exhaust the stack; the typed reader keeps the same limit, also while it skips a value.
inline constexpr s64 json_tree_max_depth = 256;

// The procedures below are for readers that meet a JSON_Value inside other text (the typed reader).
// `depth` is the count of arrays and objects already open around the value.
struct JsonTreeRead {
    JSON_Value value;
    std::string_view rest;
    bool ok = false;
};
// Skips whitespace and reads one value.
JsonTreeRead parse_value(std::string_view text, s64 depth);

struct JsonArrayRead {
    std::vector<JSON_Value> elements;
    std::string_view rest;
    bool ok = false;
};
// `text` must begin with "[".
JsonArrayRead parse_array(std::string_view text, s64 depth);

struct JsonObjectRead {
    std::shared_ptr<JSON_Object> table;  // never null, also on failure
    std::string_view rest;
    bool ok = false;
};
// `text` must begin with "{". A key that appears twice fails the read; the first one stays.
JsonObjectRead parse_object(std::string_view text, s64 depth);
