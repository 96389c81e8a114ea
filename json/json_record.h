// Records to and from JSON: the entries through which every record is written as JSON text or a
// file and read back. Each is a thin template that hands the record's runtime type information to
// the typed reader or writer, so including this costs the caller little beyond its own types.
// Any thread; each call works on the caller's values only.
//
//   std::string text = json_write_string(tree);
//   JsonRead<Tree> read = json_parse_string<Tree>(text);
//   if (read.ok) use(read.value);
//
// A read starts from the type's default value (its declared initial values, kind tags included)
// and never merges into an existing one. `ok` false means the value is not to be used; it is
// handed back all the same, holding whatever was read before the failure.
#pragma once

#include <string>
#include <string_view>

#include "engine/platform/files.h"
#include "engine/record/type_info_of.h"
#include "json/typed_reader.h"
#include "json/typed_writer.h"

// Most texts fit at once: a record of a few dozen members is well under a kilobyte.
inline constexpr std::size_t json_text_reserve_bytes = 1024;

template <class T>
struct JsonRead {
    bool ok = false;
    T value{};
};

template <class T>
void json_append_value(std::string& out, const T& value, const JsonWriteOptions& options = {}) {
    json_write_native(out, &value, type_info_of<T>(), options, 0);
}

// The text ends with the value's closing bracket: no line break follows.
template <class T>
std::string json_write_string(const T& value, const JsonWriteOptions& options = {}) {
    std::string out;
    out.reserve(json_text_reserve_bytes);
    json_append_value(out, value, options);
    return out;
}

// Replaces the file's content with the value's text; false when the file could not be written,
// which is not logged: the caller knows what the file was for. The directory must exist.
template <class T>
bool json_write_file(std::string_view path, const T& value, const JsonWriteOptions& options = {}) {
    return replace_file_content(path, json_write_string(value, options));
}

template <class T>
JsonRead<T> json_parse_string(std::string_view text, const JsonReadOptions& options = {}) {
    JsonRead<T> read;
    read.ok = json_parse_string_into(text, &read.value, type_info_of<T>(), options);
    return read;
}

template <class T>
JsonRead<T> json_parse_file(std::string_view path, const JsonReadOptions& options = {}) {
    JsonRead<T> read;
    read.ok = json_parse_file_into(path, &read.value, type_info_of<T>(), options);
    return read;
}
