// CdoRegistry: the templates of one kind family, one slot per value of its kind enumeration
// (value v in slot v - 1; NONE has none). A registry is filled once, on the main thread during
// start-up, and never changes afterwards: from then on any thread may read it without a lock.
// The family's registry procedure and getter are the only code that touches it.
//
// Include this only in the source file of a family's registry: it brings the loading templates.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "engine/assert.h"
#include "engine/record/describe.h"
#include "engine/type_name.h"
#include "game/object/cdo.h"
#include "game/object/kind_list.h"

template <class E, class Base, std::size_t N>
struct CdoRegistry {
    bool filled = false;
    // Each slot owns a template of its kind's own record type, reached through the base record.
    std::array<std::shared_ptr<const Base>, N> slots{};
};

// False when the registry was filled before; otherwise marks it filled, before anything loads.
template <class E, class Base, std::size_t N>
bool begin_cdo_registry(CdoRegistry<E, Base, N>& registry) {
    if (registry.filled) return false;
    registry.filled = true;
    return true;
}

// Loads kind T's template and stores it in the kind's slot.
template <class T, class E, class Base, std::size_t N>
void store_cdo(CdoRegistry<E, Base, N>& registry, CdoAdjust<T> adjust = nullptr) {
    const u8 value = to_underlying(kind_from_type(Tag<E>{}, &type_info_of<T>()));
    ASSERT(value >= 1 && value <= N, "% is no kind of its registry", type_name<T>());
    ASSERT(registry.slots[value - 1] == nullptr, "% registered twice", type_name<T>());
    registry.slots[value - 1] = std::make_shared<const T>(load_cdo<T>(adjust));
}

// Loads every kind of the list in its order, without adjusting any defaults.
template <class E, class Base, std::size_t N, class... Kinds>
void store_cdos(CdoRegistry<E, Base, N>& registry, KindList<Kinds...>) {
    (store_cdo<Kinds>(registry), ...);
}

// Fills the registry the first time: every kind of the list in its order, defaults unadjusted.
template <class E, class Base, std::size_t N, class... Kinds>
void fill_cdo_registry(CdoRegistry<E, Base, N>& registry, KindList<Kinds...> kinds) {
    if (begin_cdo_registry(registry)) store_cdos(registry, kinds);
}

// The template of a kind, or none for NONE and for values outside the family.
template <class E, class Base, std::size_t N>
const Base* cdo_registry_slot(const CdoRegistry<E, Base, N>& registry, E kind) {
    const u8 value = to_underlying(kind);
    return value >= 1 && value <= N ? registry.slots[value - 1].get() : nullptr;
}
