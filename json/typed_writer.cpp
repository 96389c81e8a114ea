#include "json/typed_writer.h"

#include <charconv>
#include <cstring>

#include "engine/assert.h"
#include "engine/number_text.h"
#include "engine/record/type_info_of.h"
#include "json/json_string.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace {

void write_line_break(std::string& out, const JsonWriteOptions& options, s64 depth) {
    if (options.indent.empty()) return;
    out += '\n';
    for (s64 i = 0; i < depth; ++i) out += options.indent;
}

template <class Integer>
void append_decimal(std::string& out, Integer value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void append_hex(std::string& out, u64 value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    out.append(digits, end);
}

void write_integer(std::string& out, const TypeInfo& type, const void* value) {
    if (type.is_signed) {
        append_decimal(out, read_integer(type, value));
    } else {
        append_decimal(out, read_unsigned(type, value));
    }
}

template <class Float>
void write_float(std::string& out, const void* value, JsonFloatFlags flags) {
    Float number;
    std::memcpy(&number, value, sizeof number);
    FloatClass special = float_special_classify(number);
    if (special.is_nan || special.is_infinite) {
        append_special_float(out, flags, special.is_nan, special.is_negative);
    } else {
        append_number_text(out, static_cast<f64>(number));
    }
}

void write_type_reference(std::string& out, const TypeInfo& type, const void* value) {
    const TypeInfo* referenced = type.type_get(value);
    if (!referenced) {
        out += "null";
    } else if (referenced->kind == TypeKind::STRUCT) {
        json_append_escaped(out, referenced->name);
    } else {
        out += "\"\"";
    }
}

void write_array(std::string& out, const void* value, const TypeInfo& type, const JsonWriteOptions& options,
                 s64 depth) {
    ASSERT(type.element && type.element->size > 0, "Unknown element size");
    bool fixed = type.array_kind == ArrayKind::FIXED;
    s64 count = fixed ? type.count : type.array_count(value);
    const char* data = static_cast<const char*>(fixed ? value : type.array_data(value));
    out += '[';
    if (data) {
        for (s64 i = 0; i < count; ++i) {
            write_line_break(out, options, depth + 1);
            json_write_native(out, data + i * type.element->size, *type.element, options, depth + 1);
            if (i + 1 < count) out += ',';
        }
    }
    write_line_break(out, options, depth);
    out += ']';
}

void write_object(std::string& out, const void* value, const TypeInfo& type, const JsonWriteOptions& options,
                  s64 depth) {
    out += '{';
    bool first_member = true;
    json_write_native_members(out, value, type, options, depth, first_member);
    write_line_break(out, options, depth);
    out += '}';
}

void write_struct(std::string& out, const void* value, const TypeInfo& type, const JsonWriteOptions& options,
                  s64 depth) {
    if (&type == &type_info_of<JSON_Value>()) {
        // A tree writes its non-finite numbers as null whatever this write was asked for.
        json_write_json_value(out, *static_cast<const JSON_Value*>(value), options.indent, depth,
                              json_float_flags_standard);
    } else {
        write_object(out, value, type, options, depth);
    }
}

}  // namespace

void json_write_native(std::string& out, const void* value, const TypeInfo& type, const JsonWriteOptions& options,
                       s64 depth) {
    switch (type.kind) {
        case TypeKind::BOOL: {
            u8 byte;
            std::memcpy(&byte, value, 1);
            out += byte != 0 ? "true" : "false";
            return;
        }
        case TypeKind::INTEGER:
            write_integer(out, type, value);
            return;
        case TypeKind::FLOAT:
            if (type.size == 4) {
                write_float<f32>(out, value, options.flags);
            } else {
                write_float<f64>(out, value, options.flags);
            }
            return;
        case TypeKind::STRING:
            json_append_escaped(out, type.string_get(value));
            return;
        case TypeKind::ENUM:
            // Names are identifiers of ours: nothing in them needs escaping.
            out += '"';
            append_enum_text(out, type, value);
            out += '"';
            return;
        case TypeKind::TYPE:
            write_type_reference(out, type, value);
            return;
        case TypeKind::ARRAY:
            write_array(out, value, type, options, depth);
            return;
        case TypeKind::STRUCT:
            write_struct(out, value, type, options, depth);
            return;
        case TypeKind::VARIANT:
            json_write_native(out, value, *type.aliased, options, depth);
            return;
        case TypeKind::POINTER:
            if (const void* pointee = type.pointer_get(value)) {
                json_write_native(out, pointee, *type.pointee, options, depth);
            } else {
                out += "null";
            }
            return;
        case TypeKind::PROCEDURE:
            break;
    }
    ASSERT(false, "Unsupported type: %", type_kind_name(type.kind));
}

void json_write_native_members(std::string& out, const void* value, const TypeInfo& type,
                               const JsonWriteOptions& options, s64 depth, bool& first_member) {
    const JsonMemberCallbacks& callbacks = options.callbacks;
    for (const MemberInfo& member : type.members) {
        if (member.flags & MEMBER_CONSTANT) continue;
        if (callbacks.ignore && callbacks.ignore(member)) continue;
        const char* at = static_cast<const char*>(value) + member.offset;
        // A USING member's own members stand in its place, as if they were the record's own.
        if ((member.flags & MEMBER_USING) && member.type->kind == TypeKind::STRUCT) {
            json_write_native_members(out, at, *member.type, options, depth, first_member);
            continue;
        }
        if (!first_member) out += ',';
        first_member = false;
        write_line_break(out, options, depth + 1);
        std::string_view key = callbacks.rename ? callbacks.rename(member) : member.name;
        json_append_escaped(out, key.empty() ? member.name : key);
        out += ": ";
        json_write_native(out, at, *member.type, options, depth + 1);
    }
}

void append_enum_text(std::string& out, const TypeInfo& type, const void* value) {
    const TypeInfo& integer = *type.integer;
    u64 mask = integer.size == 8 ? ~u64{0} : (u64{1} << (8 * integer.size)) - 1;
    u64 bits = read_unsigned(integer, value);
    if (!type.is_flags) {
        for (const EnumValue& declared : type.values) {
            if ((static_cast<u64>(declared.value) & mask) == bits) {
                out += declared.name;
                return;
            }
        }
        if (bits == 0) {
            out += '0';
            return;
        }
        out += "(enum out of range: ";
        write_integer(out, integer, value);
        out += ')';
        return;
    }
    if (bits == 0) {
        for (const EnumValue& declared : type.values) {
            if (declared.value == 0) {
                out += declared.name;
                return;
            }
        }
        out += '0';
        return;
    }
    // Each name adds at least one bit that the names before it did not cover.
    u64 covered = 0;
    for (const EnumValue& declared : type.values) {
        u64 flag = static_cast<u64>(declared.value) & mask;
        if (flag == 0 || (bits & flag) != flag || (flag & ~covered) == 0) continue;
        if (covered != 0) out += " | ";
        out += declared.name;
        covered |= flag;
    }
    u64 unnamed = bits & ~covered;
    if (unnamed == 0) return;
    if (covered != 0) out += " | 0x";
    append_hex(out, unnamed);
}
