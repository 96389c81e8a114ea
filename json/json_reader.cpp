#include "json/json_reader.h"

#include "engine/assert.h"
#include "engine/log.h"
#include "engine/number_text.h"
#include "json/json_string.h"

namespace {

// Exactly these four bytes; form feed, vertical tab and the like are not whitespace.
bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view skip_whitespace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_whitespace(text[i])) ++i;
    return text.substr(i);
}

// After an element or a member: "," asks for the next one, `close` ends the list.
enum class ListStep : u8 { NEXT, CLOSED, BROKEN };
struct ListSeparator {
    ListStep step = ListStep::BROKEN;
    std::string_view rest;  // after the separator and, before a next entry, its whitespace
};

ListSeparator read_list_separator(std::string_view text, char close) {
    text = skip_whitespace(text);
    if (text.empty()) return {};
    if (text[0] == close) return {ListStep::CLOSED, text.substr(1)};
    if (text[0] != ',') return {};
    return {ListStep::NEXT, skip_whitespace(text.substr(1))};
}

JsonTreeRead parse_literal(std::string_view text, std::string_view literal, JSON_Value value) {
    TokenRead token = expect_and_slice(text, literal);
    if (!token.ok) return {json_value_make(), token.rest, false};
    return {std::move(value), token.rest, true};
}

}  // namespace

JsonTreeRead parse_value(std::string_view text, s64 depth) {
    text = skip_whitespace(text);
    if (text.empty()) return {};
    switch (text[0]) {
        case 'n':
            return parse_literal(text, "null", json_value_make());
        case 't':
            return parse_literal(text, "true", json_value_make(true));
        case 'f':
            return parse_literal(text, "false", json_value_make(false));
        case '"': {
            StringRead read = parse_string(text);
            return {json_value_make(std::move(read.value)), read.rest, read.ok};
        }
        case '[': {
            JsonArrayRead read = parse_array(text, depth);
            return {json_value_make(std::move(read.elements)), read.rest, read.ok};
        }
        case '{': {
            JsonObjectRead read = parse_object(text, depth);
            return {json_value_make(std::move(read.table)), read.rest, read.ok};
        }
        default: {
            NumberRead read = read_number_text(text);
            return {json_value_make(read.value), read.rest, read.ok};
        }
    }
}

JsonArrayRead parse_array(std::string_view text, s64 depth) {
    ASSERT(!text.empty() && text[0] == '[', "Invalid array start %", Untrusted{text.substr(0, 64)});
    JsonArrayRead result;
    if (depth >= json_tree_max_depth) return result;
    text = skip_whitespace(text.substr(1));
    if (text.empty()) return result;
    if (text[0] == ']') return {{}, text.substr(1), true};
    for (;;) {
        JsonTreeRead element = parse_value(text, depth + 1);
        if (!element.ok) return result;
        result.elements.push_back(std::move(element.value));
        ListSeparator separator = read_list_separator(element.rest, ']');
        if (separator.step == ListStep::BROKEN) return result;
        text = separator.rest;
        if (separator.step == ListStep::CLOSED) break;
    }
    result.rest = text;
    result.ok = true;
    return result;
}

namespace {

// Reads one `"key": value` pair into the table; the remainder follows the value.
struct MemberRead {
    std::string_view rest;
    bool ok = false;
};

MemberRead parse_member(std::string_view text, JSON_Object& table, s64 depth) {
    if (text.empty() || text[0] != '"') return {};
    StringRead key = parse_string(text);
    if (!key.ok || table.contains(key.value)) return {};
    text = skip_whitespace(key.rest);
    if (text.empty() || text[0] != ':') return {};
    JsonTreeRead value = parse_value(skip_whitespace(text.substr(1)), depth + 1);
    if (!value.ok) return {};
    table.emplace(std::move(key.value), std::move(value.value));
    return {value.rest, true};
}

}  // namespace

JsonObjectRead parse_object(std::string_view text, s64 depth) {
    ASSERT(!text.empty() && text[0] == '{', "Invalid object start %", Untrusted{text.substr(0, 64)});
    JsonObjectRead result;
    result.table = std::make_shared<JSON_Object>();
    if (depth >= json_tree_max_depth) return result;
    text = skip_whitespace(text.substr(1));
    if (text.empty()) return result;
    if (text[0] == '}') {
        result.rest = text.substr(1);
        result.ok = true;
        return result;
    }
    for (;;) {
        MemberRead member = parse_member(text, *result.table, depth);
        if (!member.ok) return result;
        ListSeparator separator = read_list_separator(member.rest, '}');
        if (separator.step == ListStep::BROKEN) return result;
        text = separator.rest;
        if (separator.step == ListStep::CLOSED) break;
    }
    result.rest = text;
    result.ok = true;
    return result;
}

JsonValueRead json_parse_string(std::string_view text) {
    if (text.empty()) return {};
    JsonTreeRead read = parse_value(text, 0);
    if (!read.ok) return {false, std::move(read.value)};
    std::string_view rest = skip_whitespace(read.rest);
    if (!rest.empty()) {
        log_error("Unexpected trailing characters: %", Untrusted{rest});
        return {false, std::move(read.value)};
    }
    return {true, std::move(read.value)};
}
