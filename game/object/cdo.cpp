#include "game/object/cdo.h"

#include <cstring>
#include <string_view>

#include "engine/game_paths.h"
#include "engine/log.h"
#include "engine/platform/files.h"
#include "game/object/member_filter.h"
#include "game/object/type_names.h"
#include "json/typed_reader.h"
#include "json/typed_writer.h"

namespace {

constexpr std::string_view cdo_directory = "data/CDO";

JsonMemberCallbacks cdo_callbacks() {
    JsonMemberCallbacks callbacks;
    callbacks.ignore = &cdo_json_ignore;
    callbacks.rename = &rename_by_note;
    callbacks.resolve_type = &type_from_name;
    return callbacks;
}

void* at(void* base, s64 offset) {
    return static_cast<char*>(base) + offset;
}
const void* at(const void* base, s64 offset) {
    return static_cast<const char*>(base) + offset;
}

void copy_whole_value(void* destination, const void* source, const TypeInfo& type);

void copy_elements(void* destination, const void* source, const TypeInfo& element, s64 count) {
    for (s64 i = 0; i < count; ++i) {
        copy_whole_value(at(destination, i * element.size), at(source, i * element.size), element);
    }
}

// A value taken over whole, every member of a record included: texts and lists through their
// owners' operations, never by their bytes.
void copy_whole_value(void* destination, const void* source, const TypeInfo& type) {
    switch (type.kind) {
        case TypeKind::STRING:
            type.string_set(destination, std::string(type.string_get(source)));
            return;
        case TypeKind::TYPE:
            type.type_set(destination, type.type_get(source));
            return;
        case TypeKind::VARIANT:
            copy_whole_value(destination, source, *type.aliased);
            return;
        case TypeKind::STRUCT:
            for (const MemberInfo& m : type.members) {
                copy_whole_value(at(destination, m.offset), at(source, m.offset), *m.type);
            }
            return;
        case TypeKind::ARRAY:
            if (type.array_kind == ArrayKind::RESIZABLE) {
                const s64 count = type.array_count(source);
                type.array_resize(destination, count);
                copy_elements(type.array_data(destination), type.array_data(source), *type.element, count);
            } else {
                copy_elements(destination, source, *type.element, type.count);
            }
            return;
        case TypeKind::POINTER:
            if (type.pointer_get(source) == nullptr) {
                type.pointer_clear(destination);
            } else if (void* pointee = type.pointer_emplace(destination)) {
                copy_whole_value(pointee, type.pointer_get(source), *type.pointee);
            }
            return;
        case TypeKind::INTEGER:
        case TypeKind::FLOAT:
        case TypeKind::BOOL:
        case TypeKind::ENUM:
            std::memcpy(destination, source, static_cast<std::size_t>(type.size));
            return;
        case TypeKind::PROCEDURE:
            return;  // opaque runtime state: never set from a file
    }
}

}  // namespace

std::string cdo_file_name(const TypeInfo& type) {
    std::string name(cdo_directory);
    name += '/';
    name += type.name;
    name += ".cdo";
    return name;
}

bool cdo_json_ignore(const MemberInfo& member) {
    return member_json_ignored(&member);
}

void cdo_copy_json_fields(void* destination, const void* source, const TypeInfo* type) {
    if (destination == nullptr || source == nullptr || type == nullptr) return;
    if (type->kind == TypeKind::VARIANT) {
        cdo_copy_json_fields(destination, source, type->aliased);
    } else if (type->kind == TypeKind::STRUCT) {
        for (const MemberInfo& m : type->members) {
            if (cdo_json_ignore(m)) continue;
            cdo_copy_json_fields(at(destination, m.offset), at(source, m.offset), m.type);
        }
    } else {
        copy_whole_value(destination, source, *type);
    }
}

bool save_cdo_value(const void* value, const TypeInfo& type) {
    create_directories(data_path(cdo_directory));
    JsonWriteOptions options;
    options.indent = "\t";
    options.callbacks = cdo_callbacks();
    options.flags = json_float_flags_standard;
    std::string text;
    json_write_native(text, value, type, options, 0);
    return replace_file_content(data_path(cdo_file_name(type)), text);
}

void load_cdo_value(void* value, void* scratch, const TypeInfo& type) {
    const std::string name = cdo_file_name(type);
    const std::string path = data_path(name);
    if (!path_exists(path)) {
        log_warning(CONTENT, "Missing CDO %, writing initializer defaults.", name);
        save_cdo_value(value, type);
        return;
    }
    JsonReadOptions options;
    options.ignore_unknown = true;
    options.callbacks = cdo_callbacks();
    options.flags = json_float_flags_standard;
    if (!json_parse_file_into(path, scratch, type, options)) {
        log_warning(CONTENT, "Invalid CDO %, regenerating from initializer defaults.", name);
        save_cdo_value(value, type);
        return;
    }
    cdo_copy_json_fields(value, scratch, &type);
}
