#include "game/object/member_filter.h"

#include <string_view>

#include "engine/record/describe.h"
#include "engine/record/type_info.h"

namespace {

constexpr std::string_view json_keep_note = "Json";

bool record_type_ignored(const TypeInfo* type) {
    if (type != nullptr && type->kind == TypeKind::VARIANT) type = type->aliased;
    return type != nullptr && type->kind == TypeKind::STRUCT && has_note(type->notes, JsonIgnore);
}

}  // namespace

bool member_json_ignored(const MemberInfo* member) {
    if (member == nullptr) return true;
    for (std::string_view note : member->notes) {
        if (note == JsonIgnore) return true;
        if (note == json_keep_note) return false;
    }
    return record_type_ignored(member->type);
}
