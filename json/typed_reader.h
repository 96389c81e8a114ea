// The typed JSON reader: fills a value of any record type straight from JSON text by walking the
// type's runtime type information, with no tree in between. Only a `JSON_Value` destination
// receives a generic tree. It keeps no state between calls and takes no lock: any thread may read,
// as long as it owns the destination while it reads.
//
// Reads change the destination in place, member by member; nothing is rolled back when a read
// fails, so a caller uses the value only when the read reports ok.
#pragma once

#include <string_view>

#include "engine/record/type_info.h"
#include "json/json_callbacks.h"

struct JsonReadOptions {
    // Keys that name no member are read and discarded instead of failing the read.
    bool ignore_unknown = true;
    // `rename` gives the keys, `resolve_type` turns names into types; `ignore` is not asked.
    JsonMemberCallbacks callbacks{};
    JsonFloatFlags flags = json_float_flags_standard;
};

struct JsonTextRead {
    std::string_view rest;  // the text after the value; near the failure when !ok
    bool ok = false;
};

// Reads the JSON value at the start of `text` (after whitespace) into `destination`, whose type is
// `type`. With a null destination (and type) the value is read, checked and discarded. The field
// name only appears in messages: the key the value stands under, "" at the top and in arrays.
JsonTextRead parse_value(std::string_view text, void* destination, const TypeInfo* type, std::string_view field_name,
                         const JsonReadOptions& options);

// The text entry: `text` must hold exactly one JSON value, with only spaces, tabs, line feeds and
// carriage returns around it. `destination` should hold its type's default before the call.
bool json_parse_string_into(std::string_view text, void* destination, const TypeInfo& type,
                            const JsonReadOptions& options);

// The file entry: reads the whole file and hands its text to json_parse_string_into. An unreadable
// file is reported with its path and leaves the destination untouched.
bool json_parse_file_into(std::string_view path, void* destination, const TypeInfo& type,
                          const JsonReadOptions& options);
