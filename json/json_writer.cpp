#include "json/json_writer.h"

#include <algorithm>
#include <vector>

#include "engine/number_text.h"
#include "json/json_callbacks.h"
#include "json/json_string.h"

void append_special_float(std::string& out, u64 flags, bool is_nan, bool is_negative) {
    if ((flags & JSON_FLOAT_SPECIAL_STRINGS) == 0) {
        out += "null";
    } else if (is_nan) {
        out += "\"NaN\"";
    } else {
        out += is_negative ? "\"-Infinity\"" : "\"Infinity\"";
    }
}

namespace {

void append_line_start(std::string& out, std::string_view indent, s64 depth) {
    if (indent.empty()) return;
    out += '\n';
    for (s64 i = 0; i < depth; ++i) out.append(indent);
}

void write_number(std::string& out, f64 number, u64 flags) {
    FloatClass special = float_special_classify(number);
    if (special.is_nan || special.is_infinite) {
        append_special_float(out, flags, special.is_nan, special.is_negative);
    } else {
        append_number_text(out, number);
    }
}

void write_array(std::string& out, const std::vector<JSON_Value>& elements, std::string_view indent, s64 depth,
                 u64 flags) {
    out += '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
        append_line_start(out, indent, depth + 1);
        json_write_json_value(out, elements[i], indent, depth + 1, flags);
        if (i + 1 < elements.size()) out += ',';
    }
    append_line_start(out, indent, depth);
    out += ']';
}

void write_object(std::string& out, const JSON_Object* table, std::string_view indent, s64 depth, u64 flags) {
    // Sorting the entries themselves spares a lookup per key. std::string compares its bytes as
    // unsigned, and a prefix sorts before the longer key.
    std::vector<const JSON_Object::value_type*> members;
    if (table) {
        members.reserve(table->size());
        for (const auto& entry : *table) members.push_back(&entry);
    }
    std::ranges::sort(members, {},
                      [](const JSON_Object::value_type* entry) -> const std::string& { return entry->first; });
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
        append_line_start(out, indent, depth + 1);
        json_append_escaped(out, members[i]->first);
        out += ": ";
        json_write_json_value(out, members[i]->second, indent, depth + 1, flags);
        if (i + 1 < members.size()) out += ',';
    }
    append_line_start(out, indent, depth);
    out += '}';
}

}  // namespace

void json_write_json_value(std::string& out, const JSON_Value& value, std::string_view indent, s64 depth, u64 flags) {
    switch (value.type) {
        case JSON_Type::NULL_VALUE:
            out += "null";
            return;
        case JSON_Type::BOOLEAN:
            out += value.boolean ? "true" : "false";
            return;
        case JSON_Type::STRING:
            json_append_escaped(out, value.str);
            return;
        case JSON_Type::NUMBER:
            write_number(out, value.number, flags);
            return;
        case JSON_Type::ARRAY:
            write_array(out, value.array, indent, depth, flags);
            return;
        case JSON_Type::OBJECT:
            write_object(out, value.object.get(), indent, depth, flags);
            return;
    }
}
