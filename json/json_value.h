// The JSON value tree: one tagged value that can hold the content of any JSON text without knowing
// its shape. The generic reader builds trees and the generic writer writes them; the typed reader
// and writer hand a record member declared as JSON_Value to them.
//
// A tree owns everything reachable from its root: strings, keys and elements are its own storage,
// never slices of the text it was read from. Copies of an OBJECT share its table; nothing in the
// JSON layer changes a tree after it was built, so a finished tree may be read from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"

struct TypeInfo;

// The kind of a value; stored and compared as these numbers. (NULL is a C macro, hence NULL_VALUE.)
enum class JSON_Type : u8 { NULL_VALUE = 0, BOOLEAN = 1, STRING = 2, NUMBER = 3, OBJECT = 4, ARRAY = 5 };

struct JSON_Value;

// Keys compared by content; lookups may use a string_view without building a string.
struct JsonKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept;
};
// Keys are unique within one object and keep no order: the writer sorts them.
using JSON_Object = boost::unordered_flat_map<std::string, JSON_Value, JsonKeyHash, std::equal_to<>>;

// Only the payload member of `type` is meaningful. Every JSON number is a float64.
struct JSON_Value {
    JSON_Type type = JSON_Type::NULL_VALUE;
    bool boolean = false;
    f64 number = 0;
    std::string str;
    std::vector<JSON_Value> array;        // in document order
    std::shared_ptr<JSON_Object> object;  // never null in an OBJECT
};

JSON_Value json_value_make();
JSON_Value json_value_make(bool value);
JSON_Value json_value_make(s32 value);
// Integers beyond 2^53 in magnitude become the nearest float64.
JSON_Value json_value_make(s64 value);
JSON_Value json_value_make(f64 value);
JSON_Value json_value_make(std::string value);
// Without this a literal would pick the bool overload.
JSON_Value json_value_make(const char* value);
JSON_Value json_value_make(std::vector<JSON_Value> elements);
// The table is shared by every copy of the value; a null table is made an empty one.
JSON_Value json_value_make(std::shared_ptr<JSON_Object> table);

// The member under `key` of an OBJECT; null when the value is no object or has no such member.
const JSON_Value* json_value_find(const JSON_Value& value, std::string_view key);

// The runtime type information of JSON_Value (kind STRUCT, no members), so that the typed reader and
// writer recognise a member of this type and hand it to the tree code.
void custom_type_info(Tag<JSON_Value>, TypeInfo& info);
