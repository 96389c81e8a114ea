#include "engine/record/type_info.h"

#include <cstring>

#include "engine/assert.h"

std::string_view type_kind_name(TypeKind kind) {
    switch (kind) {
        case TypeKind::INTEGER:
            return "INTEGER";
        case TypeKind::FLOAT:
            return "FLOAT";
        case TypeKind::BOOL:
            return "BOOL";
        case TypeKind::STRING:
            return "STRING";
        case TypeKind::POINTER:
            return "POINTER";
        case TypeKind::STRUCT:
            return "STRUCT";
        case TypeKind::ARRAY:
            return "ARRAY";
        case TypeKind::ENUM:
            return "ENUM";
        case TypeKind::TYPE:
            return "TYPE";
        case TypeKind::VARIANT:
            return "VARIANT";
        case TypeKind::PROCEDURE:
            return "PROCEDURE";
    }
    return "UNKNOWN";
}

bool member_has_note(const MemberInfo& member, std::string_view note) {
    for (std::string_view n : member.notes) {
        if (n == note) return true;
    }
    return false;
}

s64 read_integer(const TypeInfo& integer, const void* value) {
    switch (integer.size) {
        case 1: {
            u8 v;
            std::memcpy(&v, value, 1);
            return integer.is_signed ? static_cast<s8>(v) : static_cast<s64>(v);
        }
        case 2: {
            u16 v;
            std::memcpy(&v, value, 2);
            return integer.is_signed ? static_cast<s16>(v) : static_cast<s64>(v);
        }
        case 4: {
            u32 v;
            std::memcpy(&v, value, 4);
            return integer.is_signed ? static_cast<s32>(v) : static_cast<s64>(v);
        }
        case 8: {
            s64 v;
            std::memcpy(&v, value, 8);
            return v;
        }
    }
    ASSERT(false, "integer of size %", integer.size);
    return 0;
}

u64 read_unsigned(const TypeInfo& integer, const void* value) {
    return static_cast<u64>(read_integer(integer, value)) &
           (integer.size == 8 ? ~u64{0} : ((u64{1} << (8 * integer.size)) - 1));
}

void write_integer_bits(const TypeInfo& integer, void* value, u64 bits) {
    ASSERT(integer.size == 1 || integer.size == 2 || integer.size == 4 || integer.size == 8, "integer of size %",
           integer.size);
    // Little-endian: the low bytes of the 64-bit pattern are the value in its own width.
    std::memcpy(value, &bits, static_cast<std::size_t>(integer.size));
}
