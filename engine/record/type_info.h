// Runtime type information: what a record description becomes when code must walk a record it
// does not know at compile time (the typed JSON reader and writer). One TypeInfo exists per type,
// built on first use by `type_info_of<T>()` (engine/record/type_info_of.h) and never freed, so a
// pointer to one is a type's identity. Built under a function-local static, so any thread may ask.
//
// Values are reached by address and offset; strings, growable arrays and pointers are owned C++
// values, so their storage is reached through the operations below, never by their bytes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"

enum class TypeKind : u8 {
    INTEGER,
    FLOAT,
    BOOL,
    STRING,
    POINTER,
    STRUCT,
    ARRAY,
    ENUM,
    TYPE,
    VARIANT,
    PROCEDURE,
};

std::string_view type_kind_name(TypeKind kind);

enum class ArrayKind : u8 { FIXED, VIEW, RESIZABLE };

struct TypeInfo;

inline constexpr u32 MEMBER_CONSTANT = 1;  // no storage in the record
inline constexpr u32 MEMBER_USING = 4;     // its own members are members of the enclosing record too

struct MemberInfo {
    std::string_view name;
    const TypeInfo* type = nullptr;
    s64 offset = 0;
    u32 flags = 0;
    std::span<const std::string_view> notes;
};

struct EnumValue {
    std::string_view name;
    s64 value = 0;
};

struct TypeInfo {
    TypeKind kind = TypeKind::PROCEDURE;
    s64 size = -1;
    std::string_view name;

    // Every kind: sets a value back to its type's default, the record's declared initial values.
    void (*reset)(void* value) = nullptr;

    // INTEGER
    bool is_signed = false;

    // STRUCT
    std::vector<MemberInfo> members;
    std::span<const std::string_view> notes;

    // ARRAY: FIXED holds `count` elements in place; RESIZABLE is a std::vector.
    ArrayKind array_kind = ArrayKind::FIXED;
    const TypeInfo* element = nullptr;
    s64 count = -1;
    s64 (*array_count)(const void* array) = nullptr;
    void* (*array_data)(const void* array) = nullptr;
    // Resizes to `count`; new elements hold their default.
    void (*array_resize)(void* array, s64 count) = nullptr;

    // STRING
    std::string_view (*string_get)(const void* value) = nullptr;
    void (*string_set)(void* value, std::string&& text) = nullptr;

    // POINTER: an owning pointer; `pointer_emplace` replaces the pointee with a fresh default value.
    const TypeInfo* pointee = nullptr;
    void* (*pointer_get)(const void* value) = nullptr;
    void* (*pointer_emplace)(void* value) = nullptr;
    void (*pointer_clear)(void* value) = nullptr;

    // ENUM: stored in `integer`.
    const TypeInfo* integer = nullptr;
    std::vector<EnumValue> values;
    bool is_flags = false;

    // VARIANT: a distinct type over `aliased`.
    const TypeInfo* aliased = nullptr;

    // TYPE: a reference to a record type, null for none.
    const TypeInfo* (*type_get)(const void* value) = nullptr;
    // False when the type cannot be held (a kind member holds only kinds of its family).
    bool (*type_set)(void* value, const TypeInfo* type) = nullptr;
};

// Member notes are searched in their order.
bool member_has_note(const MemberInfo& member, std::string_view note);

// Reads and writes an integer of any width at an address, as the type says.
s64 read_integer(const TypeInfo& integer, const void* value);
u64 read_unsigned(const TypeInfo& integer, const void* value);
void write_integer_bits(const TypeInfo& integer, void* value, u64 bits);
