// KindList: the record types of one kind family in the order of its enumeration, value 1 first.
// Adding a kind is its record and one entry in its family's list; the kind maps, the template
// registries and the type names all walk the lists. Compile-time values; the tables they build are
// immutable after first use (built under function-local statics), so any thread may ask.
//
// Include it only in source files that walk a family: it brings the runtime type information.
#pragma once

#include <array>
#include <cstddef>

#include "engine/record/type_info_of.h"
#include "engine/types.h"
#include "game/object/object.h"

template <class... Kinds>
struct KindList {
    static constexpr std::size_t count = sizeof...(Kinds);

    // Entry v is the record of value v; entry 0, and every value past the last, is Empty.
    static const std::array<const TypeInfo*, count + 1>& types() {
        static const std::array<const TypeInfo*, count + 1> table{&type_info_of<Empty>(), &type_info_of<Kinds>()...};
        return table;
    }

    static const TypeInfo* type_of(u8 value) {
        const auto& table = types();
        return value < table.size() ? table[value] : table[0];
    }

    // Compared by identity, value order; 0 when the type is none of the family's records.
    static u8 value_of(const TypeInfo* type) {
        const auto& table = types();
        for (std::size_t v = 1; v < table.size(); ++v) {
            if (table[v] == type) return static_cast<u8>(v);
        }
        return 0;
    }
};

template <class List>
struct KindListSize;
template <class... Kinds>
struct KindListSize<KindList<Kinds...>> {
    static constexpr std::size_t value = sizeof...(Kinds);
};

// Calls visit(Tag<Kind>{}) for each kind of the list in order.
template <class... Kinds, class Visit>
void for_each_kind(KindList<Kinds...>, Visit&& visit) {
    (visit(Tag<Kinds>{}), ...);
}
