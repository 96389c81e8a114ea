// Builds the runtime type information of a C++ type from its record description. This header is
// heavy with templates: include it only in the source files that walk records at run time, never
// in a header that many files include.
//
// Types it understands: integers, bool, floats, std::string, described enumerations (ENUM), kind
// enumerations (TYPE: see KindEnum), Distinct types (VARIANT), std::array and C arrays (FIXED),
// std::vector (RESIZABLE), std::unique_ptr (POINTER), const TypeInfo* (TYPE), described records
// (STRUCT), and any type that supplies `custom_type_info(Tag<T>)`.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

#include "engine/distinct.h"
#include "engine/record/describe.h"
#include "engine/record/type_info.h"
#include "engine/type_name.h"

// A kind enumeration names the record types of one family (BLOCK_TYPE names Bed, Bush, ...). Its
// members behave as references to those types: JSON writes the record's name, the wire one byte.
// The family supplies, beside the enumeration:
//   const TypeInfo* kind_type(BLOCK_TYPE kind);             // the record type, Empty for NONE
//   BLOCK_TYPE kind_from_type(Tag<BLOCK_TYPE>, const TypeInfo* type);  // NONE outside the family
// and may declare its last kind, which the wire clamps against (a byte past it reads as NONE); without
// it the largest described value is the last:
//   constexpr BLOCK_TYPE kind_last(Tag<BLOCK_TYPE>);
template <class E>
concept KindEnum = std::is_enum_v<E> && requires(E e, const TypeInfo* t) {
    { kind_type(e) } -> std::same_as<const TypeInfo*>;
    { kind_from_type(Tag<E>{}, t) } -> std::same_as<E>;
};

// A type outside the list above fills its own: void custom_type_info(Tag<T>, TypeInfo& info).
template <class T>
concept CustomTypeInfo = requires(TypeInfo& info) { custom_type_info(Tag<T>{}, info); };

template <class T>
const TypeInfo& type_info_of();

namespace type_info_detail {

template <class T>
struct IsStdArray : std::false_type {};
template <class E, std::size_t N>
struct IsStdArray<std::array<E, N>> : std::true_type {
    using element = E;
    static constexpr std::size_t count = N;
};

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {
    using element = E;
};

template <class T>
struct IsUniquePtr : std::false_type {};
template <class E>
struct IsUniquePtr<std::unique_ptr<E>> : std::true_type {
    using element = E;
};

template <class T>
void reset_value(void* value) {
    *static_cast<T*>(value) = T{};
}

template <class T>
void fill_fixed_array(TypeInfo& info, const TypeInfo& element, s64 count) {
    info.kind = TypeKind::ARRAY;
    info.array_kind = ArrayKind::FIXED;
    info.element = &element;
    info.count = count;
}

template <class T>
void fill_struct(TypeInfo& info) {
    static const T defaults{};
    const char* origin = reinterpret_cast<const char*>(&defaults);
    info.kind = TypeKind::STRUCT;
    info.name = description_of<T>.name;
    info.notes = description_of<T>.notes;
    for_each_member<T>([&](const auto& description) {
        using M = std::remove_cvref_t<decltype(description.get(defaults))>;
        MemberInfo m;
        m.name = description.name;
        m.type = &type_info_of<M>();
        m.offset = reinterpret_cast<const char*>(&description.get(defaults)) - origin;
        m.flags = description.is_base ? MEMBER_USING : 0;
        m.notes = description.notes;
        info.members.push_back(m);
    });
}

template <class T>
TypeInfo build() {
    TypeInfo info;
    // T is a pointer for a pointer member: the pointer's own size is the one meant.
    info.size = static_cast<s64>(sizeof(T));  // NOLINT(bugprone-sizeof-expression)
    info.name = type_name<T>();
    info.reset = &reset_value<T>;
    if constexpr (CustomTypeInfo<T>) {
        custom_type_info(Tag<T>{}, info);
    } else if constexpr (std::is_same_v<T, bool>) {
        info.kind = TypeKind::BOOL;
    } else if constexpr (std::is_integral_v<T>) {
        info.kind = TypeKind::INTEGER;
        info.is_signed = std::is_signed_v<T>;
    } else if constexpr (std::is_floating_point_v<T>) {
        info.kind = TypeKind::FLOAT;
    } else if constexpr (std::is_same_v<T, std::string>) {
        info.kind = TypeKind::STRING;
        info.string_get = [](const void* v) { return std::string_view(*static_cast<const std::string*>(v)); };
        info.string_set = [](void* v, std::string&& text) { *static_cast<std::string*>(v) = std::move(text); };
    } else if constexpr (KindEnum<T>) {
        info.kind = TypeKind::TYPE;
        info.type_get = [](const void* v) { return kind_type(*static_cast<const T*>(v)); };
        info.type_set = [](void* v, const TypeInfo* type) {
            T kind = kind_from_type(Tag<T>{}, type);
            *static_cast<T*>(v) = kind;
            return type == nullptr || kind_type(kind) == type;
        };
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(boost::describe::has_describe_enumerators<T>::value, "describe the enumeration's names");
        info.kind = TypeKind::ENUM;
        info.integer = &type_info_of<std::underlying_type_t<T>>();
        info.is_flags = FlagsEnum<T>;
        boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>([&](auto e) {
            info.values.push_back({e.name, static_cast<s64>(to_underlying(e.value))});
        });
    } else if constexpr (DistinctType<T>) {
        info.kind = TypeKind::VARIANT;
        info.aliased = &type_info_of<typename T::underlying_type>();
    } else if constexpr (std::is_same_v<T, const TypeInfo*>) {
        info.kind = TypeKind::TYPE;
        info.type_get = [](const void* v) { return *static_cast<const TypeInfo* const*>(v); };
        info.type_set = [](void* v, const TypeInfo* type) {
            *static_cast<const TypeInfo**>(v) = type;
            return true;
        };
    } else if constexpr (std::is_array_v<T>) {
        using E = std::remove_extent_t<T>;
        fill_fixed_array<T>(info, type_info_of<E>(), static_cast<s64>(std::extent_v<T>));
        info.reset = [](void* v) {
            for (E& e : *static_cast<T*>(v)) e = E{};
        };
    } else if constexpr (IsStdArray<T>::value) {
        using E = typename IsStdArray<T>::element;
        fill_fixed_array<T>(info, type_info_of<E>(), static_cast<s64>(IsStdArray<T>::count));
    } else if constexpr (IsVector<T>::value) {
        using E = typename IsVector<T>::element;
        info.kind = TypeKind::ARRAY;
        info.array_kind = ArrayKind::RESIZABLE;
        info.element = &type_info_of<E>();
        info.array_count = [](const void* v) { return static_cast<s64>(static_cast<const T*>(v)->size()); };
        info.array_data = [](const void* v) -> void* { return const_cast<T*>(static_cast<const T*>(v))->data(); };
        info.array_resize = [](void* v, s64 n) { static_cast<T*>(v)->resize(static_cast<std::size_t>(n)); };
    } else if constexpr (IsUniquePtr<T>::value) {
        using E = typename IsUniquePtr<T>::element;
        info.kind = TypeKind::POINTER;
        info.pointee = &type_info_of<E>();
        info.pointer_get = [](const void* v) -> void* { return static_cast<const T*>(v)->get(); };
        info.pointer_emplace = [](void* v) -> void* {
            auto& p = *static_cast<T*>(v);
            p = std::make_unique<E>();
            return p.get();
        };
        info.pointer_clear = [](void* v) { static_cast<T*>(v)->reset(); };
    } else if constexpr (Described<T>) {
        fill_struct<T>(info);
    } else {
        static_assert(sizeof(T) == 0, "no runtime type information for this type: describe it");
    }
    return info;
}

}  // namespace type_info_detail

template <class T>
const TypeInfo& type_info_of() {
    static const TypeInfo info = type_info_detail::build<std::remove_cv_t<T>>();
    return info;
}
