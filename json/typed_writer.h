// The typed JSON writer: appends one value of any record type as JSON text, walking the type's
// runtime type information; no tree, no copy of the value. The callbacks decide which members are
// written and under which key; the writer never looks at notes itself. It keeps no state and
// takes no lock: any thread may write a value that nobody changes meanwhile.
//
// Text layout with an indent: one member or element per line, one indent per level, ": " after a
// key, a comma straight after each value but the last, closing brackets on lines of their own
// (empty objects and arrays too), nothing after the last bracket. With an empty indent the same
// text on one line. Values must not reach themselves through pointers.
#pragma once

#include <string>
#include <string_view>

#include "engine/record/type_info.h"
#include "json/json_callbacks.h"

struct JsonWriteOptions {
    std::string_view indent = "\t";  // once per level of nesting; empty writes one line
    // `ignore` leaves members out, `rename` gives their keys; `resolve_type` is not asked.
    JsonMemberCallbacks callbacks{};
    JsonFloatFlags flags = json_float_flags_standard;
};

// Appends the value at `value`, of type `type`, whose opening bracket stands at nesting `depth`.
void json_write_native(std::string& out, const void* value, const TypeInfo& type, const JsonWriteOptions& options,
                       s64 depth);

// Appends the members of the struct at `value` to the object being written, one level deeper than
// `depth`. `first_member` is the object's flag: set until a member has been written.
void json_write_native_members(std::string& out, const void* value, const TypeInfo& type,
                               const JsonWriteOptions& options, s64 depth, bool& first_member);

// The text of an enumeration value without quotes: its name, or the names of its flags joined by
// " | ". Values without a name are still shown, as text that does not read back.
void append_enum_text(std::string& out, const TypeInfo& type, const void* value);
