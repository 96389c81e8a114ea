// The callbacks and the flag word that every typed JSON read and write is handed: which members a
// write leaves out (`ignore`), the key a member stands under (`rename`), how a type name read from
// text becomes a type (`resolve_type`), and how non-finite floats travel (`JsonFloatFlags`).
//
// Callbacks are plain functions of their argument alone: the reader builds a type's key table once
// per rename callback and keeps it, so a rename whose answer changed over time would not be seen.
// Any thread may call them.
#pragma once

#include <optional>
#include <string_view>

#include "engine/record/type_info.h"
#include "engine/types.h"

// `JsonFloatFlags`: a flag word of the bits below.
using JsonFloatFlags = u64;
// Reading null into a float member stores NaN; without it (or the next flag for the strings) a
// float member takes finite numbers only, and a null, or a number beyond what the member holds,
// fails the read.
inline constexpr JsonFloatFlags JSON_FLOAT_NULL_AS_NAN = 1;
// NaN and the infinities are read from and written as the strings "NaN", "Infinity", "-Infinity";
// without it they are written as null.
inline constexpr JsonFloatFlags JSON_FLOAT_SPECIAL_STRINGS = 2;
// What every reader and writer of the system passes: no stored or configured float of the game may
// be NaN or infinite (a NaN build progress never completes), so a file or row that says so is
// refused and its reader names it.
inline constexpr JsonFloatFlags json_float_flags_standard = 0;

// True when the member is left out of written JSON. The reader never asks.
using JsonIgnoreCallback = bool (*)(const MemberInfo& member);
// The key of a member. The answer must outlive the type (a member's name or note does).
using JsonRenameCallback = std::string_view (*)(const MemberInfo& member);
// The type a name read from JSON stands for; none when the name is unknown. Must not keep the name.
using JsonResolveTypeCallback = std::optional<const TypeInfo*> (*)(std::string_view name);

// Left out when one of its notes is exactly "JsonIgnore".
bool json_ignore_by_note(const MemberInfo& member);
// The name inside the first well-formed note "JsonName(key)", else the member's own name. A
// malformed JsonName note is reported and passed over.
std::string_view rename_by_note(const MemberInfo& member);

struct JsonMemberCallbacks {
    JsonIgnoreCallback ignore = &json_ignore_by_note;
    JsonRenameCallback rename = &rename_by_note;
    JsonResolveTypeCallback resolve_type = nullptr;  // only reads of type members need one
};
