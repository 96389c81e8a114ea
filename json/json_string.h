// JSON strings: writing a value as a quoted, escaped string, reading a quoted string with its
// backslash escapes, turning \u escapes into UTF-8, and matching the literal tokens null, true and
// false. The layer works on bytes: it neither checks nor changes UTF-8, so bytes of 0x80 and above
// pass through both ways as they are. Every value read is new storage owned by the caller; none
// points into the text. Any thread: the functions touch only what they are given.
#pragma once

#include <string>
#include <string_view>

#include "engine/types.h"

// Appends `value` as a quoted JSON string. Escapes backslash, double quote and every byte below 0x20.
void json_append_escaped(std::string& out, std::string_view value);
// The index of the first byte that json_append_escaped must escape, or -1 when there is none.
s64 find_escape_index(std::string_view value);

struct StringRead {
    std::string value;
    std::string_view rest;
    bool ok = false;
};
// Reads the quoted string at the start of `text`, which must begin with a double quote (callers
// check the byte first). Fails silently, with an empty value, on a missing closing quote or a bad
// escape.
StringRead parse_string(std::string_view text);

struct UnescapeRead {
    std::string value;
    bool ok = false;
};
// Resolves the escapes of a string body (the bytes between the quotes). A raw control byte fails it.
UnescapeRead unescape(std::string_view body);

struct UnicodeRead {
    u16 code_unit = 0;
    bool ok = false;
};
// Reads the four bytes that follow \u as one UTF-16 code unit.
UnicodeRead parse_unicode(std::string_view digits);

// The most bytes encode_utf8 writes for one code point.
inline constexpr s64 utf8_max_bytes = 4;
// Writes `code_point` (at most 0x10FFFF) as UTF-8 at `destination`; returns the count of bytes
// written, 1 to 4. A lone surrogate is written as a three-byte sequence like any other unit.
s64 encode_utf8(u32 code_point, char* destination);

struct TokenRead {
    std::string_view rest;
    bool ok = false;
};
// Matches the literal `expected` at the start of `text`. On a mismatch logs "Unexpected token" with
// the rest of the text and returns it unchanged. Only the prefix is compared.
TokenRead expect_and_slice(std::string_view text, std::string_view expected);
