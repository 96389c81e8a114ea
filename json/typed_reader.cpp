#include "json/typed_reader.h"

#include <string>

#include "engine/log.h"
#include "engine/number_text.h"
#include "engine/platform/files.h"
#include "engine/record/type_info_of.h"
#include "json/json_reader.h"
#include "json/json_string.h"
#include "json/json_value.h"
#include "json/member_table.h"
#include "json/typed_reader_parts.h"

namespace {

// How much of the remaining text a kind-mismatch line quotes.
constexpr std::size_t mismatch_quote_bytes = 50;

JsonTextRead read_value(std::string_view text, void* destination, const TypeInfo* type, std::string_view field_name,
                        const JsonReadOptions& options, s64 depth);

JsonTextRead read_null(std::string_view text, void* destination, const TypeInfo* type, std::string_view field_name,
                       const JsonReadOptions& options) {
    TokenRead token = expect_and_slice(text, "null");
    if (!token.ok || !destination) return {token.rest, token.ok};
    if (type->kind == TypeKind::TYPE) {
        type->type_set(destination, nullptr);
    } else if (type->kind == TypeKind::FLOAT && (options.flags & JSON_FLOAT_NULL_AS_NAN)) {
        store_float_value(*type, destination, json_nan);
    } else if (type->kind == TypeKind::FLOAT) {
        // The NaN a null stands for would be kept by no game rule: a NaN progress never completes.
        log_error("Found NULL value for float field \"%\" of type %, which holds finite numbers only.",
                  Untrusted{field_name}, type->name);
        return read_failed(text);
    } else {
        log_error("Found NULL value for non-pointer type \"%\" of field \"%\". Keeping default value instead.",
                  type->name, Untrusted{field_name});
    }
    return {token.rest, true};
}

JsonTextRead read_bool(std::string_view text, std::string_view value_text, void* destination, const TypeInfo* type) {
    bool value = text.front() == 't';
    TokenRead token = expect_and_slice(text, value ? "true" : "false");
    if (!token.ok || !destination) return {token.rest, token.ok};
    if (!kind_fits(TypeKind::BOOL, *type, value_text)) return read_failed(text);
    *static_cast<bool*>(destination) = value;
    return {token.rest, true};
}

bool read_type_name(std::string_view name, void* destination, const TypeInfo& type, std::string_view field_name,
                    const JsonReadOptions& options) {
    JsonResolveTypeCallback resolve = options.callbacks.resolve_type;
    if (!resolve) {
        log_error("Cannot parse Type field \"%\" from \"%\" because no type resolver was provided.",
                  Untrusted{field_name}, Untrusted{name});
        return false;
    }
    // A kind member holds only the kinds of its family: another family's type is as unknown to it.
    std::optional<const TypeInfo*> found = resolve(name);
    if (!found || !type.type_set(destination, *found)) {
        log_error("Unknown Type name \"%\" for field \"%\".", Untrusted{name}, Untrusted{field_name});
        return false;
    }
    return true;
}

JsonTextRead read_string_value(std::string_view text, std::string_view value_text, void* destination,
                               const TypeInfo* type, std::string_view field_name, const JsonReadOptions& options) {
    if (destination && type->kind == TypeKind::ENUM) return parse_enum_string(text, destination, *type);
    StringRead read = parse_string(text);
    if (!read.ok || !destination) return {read.rest, read.ok};
    if (type->kind == TypeKind::TYPE) {
        return {read.rest, read_type_name(read.value, destination, *type, field_name, options)};
    }
    if (type->kind == TypeKind::FLOAT && (options.flags & JSON_FLOAT_SPECIAL_STRINGS)) {
        store_special_float(read.value, destination, *type, field_name);
        return {read.rest, true};
    }
    if (!kind_fits(TypeKind::STRING, *type, value_text)) return read_failed(text);
    type->string_set(destination, std::move(read.value));
    return {read.rest, true};
}

JsonTextRead read_number(std::string_view text, std::string_view value_text, void* destination, const TypeInfo* type,
                         std::string_view field_name) {
    if (!destination || type->kind == TypeKind::FLOAT) {
        NumberRead number = read_number_text(text);
        if (!number.ok) return read_failed(text);
        if (!destination) return {number.rest, true};
        if (!float_value_fits(*type, number.value)) {
            log_error("The value '%' is out of range for float field \"%\" of type %.",
                      Untrusted{text.substr(0, text.size() - number.rest.size())}, Untrusted{field_name}, type->name);
            return read_failed(text);
        }
        store_float_value(*type, destination, number.value);
        return {number.rest, true};
    }
    const TypeInfo* integer = type->kind == TypeKind::ENUM ? type->integer : type;
    if (!kind_fits(TypeKind::INTEGER, *integer, value_text, type)) return read_failed(text);
    return parse_and_write_integer(*integer, destination, text);
}

// One key and its value; the key is released when its value has been read.
JsonTextRead read_member(std::string_view text, void* destination, const TypeInfo* type, MemberLookup& lookup,
                         const JsonReadOptions& options, s64 depth) {
    if (text.empty() || text.front() != '"') return read_failed(text);
    StringRead key = parse_string(text);
    if (!key.ok) return read_failed(key.rest);
    void* member_destination = nullptr;
    const TypeInfo* member_type = nullptr;
    if (lookup.table) {
        if (const MemberOffset* slot = lookup.find(key.value)) {
            member_destination = static_cast<char*>(destination) + slot->offset_in_bytes;
            member_type = slot->member->type;
        } else if (!options.ignore_unknown) {
            log_error("Missing member % in %", Untrusted{key.value}, type->name);
            return read_failed(key.rest);
        }
    }
    text = skip_json_whitespace(key.rest);
    if (text.empty() || text.front() != ':') return read_failed(text);
    return read_value(text.substr(1), member_destination, member_type, key.value, options, depth);
}

// `text` begins with "{". Without a destination the members are read and discarded.
JsonTextRead read_object(std::string_view text, void* destination, const TypeInfo* type, const JsonReadOptions& options,
                         s64 depth) {
    text = skip_json_whitespace(text.substr(1));
    if (text.empty()) return read_failed(text);
    if (text.front() == '}') return {text.substr(1), true};
    MemberLookup lookup;
    if (destination) lookup.table = &member_table(*type, options.callbacks.rename);
    while (true) {
        JsonTextRead member = read_member(text, destination, type, lookup, options, depth);
        if (!member.ok) return member;
        text = skip_json_whitespace(member.rest);
        if (text.empty()) return read_failed(text);
        if (text.front() == '}') return {text.substr(1), true};
        if (text.front() != ',') return read_failed(text);
        text = skip_json_whitespace(text.substr(1));
    }
}

JsonTextRead read_pointer(std::string_view value_text, std::string_view text, void* destination, const TypeInfo& type,
                          std::string_view field_name, const JsonReadOptions& options, s64 depth) {
    if (text.front() == 'n') {
        TokenRead token = expect_and_slice(text, "null");
        if (token.ok) type.pointer_clear(destination);
        return {token.rest, token.ok};
    }
    // Whatever the pointer holds is read as the pointed-to type would be, so that every value the
    // writer gives for it reads back.
    void* pointee = type.pointer_emplace(destination);
    return read_value(value_text, pointee, type.pointee, field_name, options, depth);
}

JsonTextRead read_value(std::string_view value_text, void* destination, const TypeInfo* type,
                        std::string_view field_name, const JsonReadOptions& options, s64 depth) {
    std::string_view text = skip_json_whitespace(value_text);
    if (text.empty()) return read_failed(text);
    if (destination) {
        if (type->kind == TypeKind::POINTER) {
            return read_pointer(value_text, text, destination, *type, field_name, options, depth);
        }
        // A distinct type reads as the type it stands for.
        if (type->kind == TypeKind::VARIANT) {
            return read_value(value_text, destination, type->aliased, field_name, options, depth);
        }
        if (is_json_value_type(*type)) return read_json_value_destination(text, destination, depth);
    }
    switch (text.front()) {
        case 'n':
            return read_null(text, destination, type, field_name, options);
        case 't':
        case 'f':
            return read_bool(text, value_text, destination, type);
        case '"':
            return read_string_value(text, value_text, destination, type, field_name, options);
        case '[':
            if (depth >= json_tree_max_depth) return read_failed(text);
            if (destination && !kind_fits(TypeKind::ARRAY, *type, value_text)) return read_failed(text);
            return parse_array(text, destination, type, options, depth + 1);
        case '{':
            if (depth >= json_tree_max_depth) return read_failed(text);
            if (destination && !kind_fits(TypeKind::STRUCT, *type, value_text)) return read_failed(text);
            return read_object(text, destination, type, options, depth + 1);
        default:
            return read_number(text, value_text, destination, type, field_name);
    }
}

}  // namespace

std::string_view skip_json_whitespace(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    return text.substr(at);
}

bool kind_fits(TypeKind expected, const TypeInfo& type, std::string_view value_text, const TypeInfo* named) {
    if (type.kind == expected) return true;
    log_error("Cannot parse % value into type \"%\". Remaining input is: %…", type_kind_name(expected),
              (named ? named : &type)->name, Untrusted{value_text.substr(0, mismatch_quote_bytes)});
    return false;
}

JsonTextRead parse_value_at_depth(std::string_view text, void* destination, const TypeInfo* type,
                                  std::string_view field_name, const JsonReadOptions& options, s64 depth) {
    return read_value(text, destination, type, field_name, options, depth);
}

JsonTextRead parse_value(std::string_view text, void* destination, const TypeInfo* type, std::string_view field_name,
                         const JsonReadOptions& options) {
    return read_value(text, destination, type, field_name, options, 0);
}

bool json_parse_string_into(std::string_view text, void* destination, const TypeInfo& type,
                            const JsonReadOptions& options) {
    if (text.empty()) return false;
    JsonTextRead read = read_value(text, destination, &type, "", options, 0);
    if (!read.ok) return false;
    std::string_view rest = skip_json_whitespace(read.rest);
    if (!rest.empty()) {
        log_error("Unexpected trailing characters: %", Untrusted{rest});
        return false;
    }
    return true;
}

bool json_parse_file_into(std::string_view path, void* destination, const TypeInfo& type,
                          const JsonReadOptions& options) {
    std::optional<std::string> text = read_entire_file(path);
    if (!text) {
        log_error("Could not read file: %", path);
        return false;
    }
    log_info(Log_Flags::VERBOSE_ONLY, "Read file: %", path);
    return json_parse_string_into(*text, destination, type, options);
}

bool is_json_value_type(const TypeInfo& type) {
    return &type == &type_info_of<JSON_Value>();
}

JsonTextRead read_json_value_destination(std::string_view text, void* destination, s64 depth) {
    // Null is a value like any other for a tree. The tree takes what the generic reader built,
    // also when it failed: the read fails anyway.
    JsonTreeRead read = parse_value(text, depth);
    *static_cast<JSON_Value*>(destination) = std::move(read.value);
    return {read.rest, read.ok};
}
