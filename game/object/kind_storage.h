// KindStorage: the storage shape shared by the entities of a chunk group, the tasks of a player and
// the orders: a count and one bucket array per concrete kind, in the kind enumeration's order, plus
// an index from id to the stored record. A stored record keeps its address until it is removed or
// the storage is reset, so callers may hold a reference across calls that do not remove it.
//
// Not synchronised: the thread that owns the storage's holder uses it (callers serialise access).
//
// What must stay true:
// - `count` equals the records held over all kinds.
// - The index names every stored record once. Ids are the callers' business and may repeat (a
//   destroyed entity beside a live one with its id, generated candidates before their ids); a
//   lookup or removal by id answers the first record in walk order (kinds in order, buckets in
//   order, slots 0 to 19), exactly as a scan would, so `first_by_id` holds that one and
//   `later_by_id` the rest.
// - A stored record's id changes only through `kind_storage_change_id`, which keeps the index.
#pragma once

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/assert.h"
#include "engine/bucket_array.h"
#include "engine/types.h"

// The place of a stored record: kind index, bucket and slot. Ordered as the walk order.
using KindStoragePlace = u64;

template <class Base, class Id, class... Kinds>
struct KindStorage {
    static_assert((std::is_base_of_v<Base, Kinds> && ...));
    static constexpr std::size_t kind_count = sizeof...(Kinds);

    s64 count = 0;
    std::tuple<BucketArray<Kinds>...> arrays;
    boost::unordered_flat_map<Id, KindStoragePlace, std::hash<Id>> first_by_id;
    boost::unordered_flat_map<Id, std::vector<KindStoragePlace>, std::hash<Id>> later_by_id;
};

namespace kind_storage_detail {

template <class K, class... Kinds>
constexpr std::size_t kind_index() {
    constexpr bool matches[] = {std::is_same_v<K, Kinds>...};
    for (std::size_t i = 0; i < sizeof...(Kinds); ++i) {
        if (matches[i]) return i;
    }
    return sizeof...(Kinds);
}

constexpr KindStoragePlace encode(std::size_t kind, BucketSlot place) {
    return (KindStoragePlace{kind} << 56) | (KindStoragePlace{place.bucket} << 8) | place.slot;
}
constexpr std::size_t kind_of(KindStoragePlace place) {
    return static_cast<std::size_t>(place >> 56);
}
constexpr BucketSlot slot_of(KindStoragePlace place) {
    return BucketSlot{static_cast<u32>((place >> 8) & 0xFFFFFFFFFFFFull), static_cast<u32>(place & 0xFF)};
}

template <class Base, class Id, class... Kinds, std::size_t... I>
Base* record_at(KindStorage<Base, Id, Kinds...>& storage, KindStoragePlace place, std::index_sequence<I...>) {
    Base* found = nullptr;
    const std::size_t kind = kind_of(place);
    ((kind == I ? (found = std::get<I>(storage.arrays).get(slot_of(place)), 0) : 0), ...);
    return found;
}
template <class Base, class Id, class... Kinds>
Base* record_at(KindStorage<Base, Id, Kinds...>& storage, KindStoragePlace place) {
    return record_at(storage, place, std::index_sequence_for<Kinds...>{});
}

template <class Base, class Id, class... Kinds, std::size_t... I>
void free_at(KindStorage<Base, Id, Kinds...>& storage, KindStoragePlace place, std::index_sequence<I...>) {
    const std::size_t kind = kind_of(place);
    ((kind == I ? (std::get<I>(storage.arrays).remove(slot_of(place)), 0) : 0), ...);
}

template <class Base, class Id, class... Kinds>
void index_insert(KindStorage<Base, Id, Kinds...>& storage, Id id, KindStoragePlace place) {
    auto [it, inserted] = storage.first_by_id.try_emplace(id, place);
    if (inserted) return;
    if (place < it->second) std::swap(place, it->second);
    storage.later_by_id[id].push_back(place);
}

template <class Base, class Id, class... Kinds>
void index_erase(KindStorage<Base, Id, Kinds...>& storage, Id id, KindStoragePlace place) {
    auto first = storage.first_by_id.find(id);
    ASSERT(first != storage.first_by_id.end(), "kind storage index lost an id");
    auto later = storage.later_by_id.find(id);
    if (first->second != place) {
        ASSERT(later != storage.later_by_id.end(), "kind storage index lost a record");
        std::vector<KindStoragePlace>& places = later->second;
        auto at = std::find(places.begin(), places.end(), place);
        ASSERT(at != places.end(), "kind storage index lost a record");
        places.erase(at);
        if (places.empty()) storage.later_by_id.erase(later);
        return;
    }
    if (later == storage.later_by_id.end()) {
        storage.first_by_id.erase(first);
        return;
    }
    std::vector<KindStoragePlace>& places = later->second;
    auto next = std::min_element(places.begin(), places.end());
    first->second = *next;
    places.erase(next);
    if (places.empty()) storage.later_by_id.erase(later);
}

template <class Base, class Id, class... Kinds>
void remove_place(KindStorage<Base, Id, Kinds...>& storage, Id id, KindStoragePlace place) {
    index_erase(storage, id, place);
    free_at(storage, place, std::index_sequence_for<Kinds...>{});
    if (storage.count > 0) --storage.count;
}

}  // namespace kind_storage_detail

// The bucket array of one kind.
template <class K, class Base, class Id, class... Kinds>
BucketArray<K>& kind_array(KindStorage<Base, Id, Kinds...>& storage) {
    return std::get<BucketArray<K>>(storage.arrays);
}
template <class K, class Base, class Id, class... Kinds>
const BucketArray<K>& kind_array(const KindStorage<Base, Id, Kinds...>& storage) {
    return std::get<BucketArray<K>>(storage.arrays);
}

// Stores the record in its kind's array; cannot fail.
template <class K, class Base, class Id, class... Kinds>
void kind_storage_add(KindStorage<Base, Id, Kinds...>& storage, K record) {
    constexpr std::size_t kind = kind_storage_detail::kind_index<K, Kinds...>();
    static_assert(kind < sizeof...(Kinds), "the record is not one of the storage's kinds");
    const Id id = record.id;
    const BucketSlot slot = kind_array<K>(storage).add(std::move(record));
    kind_storage_detail::index_insert(storage, id, kind_storage_detail::encode(kind, slot));
    ++storage.count;
}

// The first record in walk order with that id, or null.
template <class Base, class Id, class... Kinds>
Base* kind_storage_find(KindStorage<Base, Id, Kinds...>& storage, Id id) {
    auto it = storage.first_by_id.find(id);
    if (it == storage.first_by_id.end()) return nullptr;
    return kind_storage_detail::record_at(storage, it->second);
}
template <class Base, class Id, class... Kinds>
const Base* kind_storage_find(const KindStorage<Base, Id, Kinds...>& storage, Id id) {
    return kind_storage_find(const_cast<KindStorage<Base, Id, Kinds...>&>(storage), id);
}

// Removes the first record in walk order with that id; false, nothing changed, when none has it.
template <class Base, class Id, class... Kinds>
bool kind_storage_remove(KindStorage<Base, Id, Kinds...>& storage, Id id) {
    auto it = storage.first_by_id.find(id);
    if (it == storage.first_by_id.end()) return false;
    kind_storage_detail::remove_place(storage, id, it->second);
    return true;
}

// Frees the slot of a record met in a walk of its kind's array (the record is destroyed: move out
// what it owns first). Every other record stays where it is.
template <class K, class Base, class Id, class... Kinds>
void kind_storage_remove_at(KindStorage<Base, Id, Kinds...>& storage, BucketSlot slot) {
    constexpr std::size_t kind = kind_storage_detail::kind_index<K, Kinds...>();
    const K* record = kind_array<K>(storage).get(slot);
    ASSERT(record != nullptr, "kind storage removal of a free slot");
    kind_storage_detail::remove_place(storage, Id{record->id}, kind_storage_detail::encode(kind, slot));
}

namespace kind_storage_detail {

// The place of a record stored in this storage, found through its id.
template <class Base, class Id, class... Kinds>
KindStoragePlace place_of(KindStorage<Base, Id, Kinds...>& storage, const Base& record) {
    auto first = storage.first_by_id.find(record.id);
    ASSERT(first != storage.first_by_id.end(), "kind storage does not hold the record");
    if (record_at(storage, first->second) == &record) return first->second;
    auto later = storage.later_by_id.find(record.id);
    ASSERT(later != storage.later_by_id.end(), "kind storage does not hold the record");
    for (KindStoragePlace place : later->second) {
        if (record_at(storage, place) == &record) return place;
    }
    ASSERT(false, "kind storage does not hold the record");
    return 0;
}

}  // namespace kind_storage_detail

// Gives a stored record another id. The record must be stored in this storage.
template <class Base, class Id, class... Kinds>
void kind_storage_change_id(KindStorage<Base, Id, Kinds...>& storage, Base& record, Id new_id) {
    if (record.id == new_id) return;
    const KindStoragePlace place = kind_storage_detail::place_of(storage, record);
    kind_storage_detail::index_erase(storage, Id{record.id}, place);
    record.id = new_id;
    kind_storage_detail::index_insert(storage, new_id, place);
}

// Removes this very record, which must be stored in this storage (the record is destroyed).
template <class Base, class Id, class... Kinds>
void kind_storage_remove_record(KindStorage<Base, Id, Kinds...>& storage, Base& record) {
    const Id id = record.id;
    kind_storage_detail::remove_place(storage, id, kind_storage_detail::place_of(storage, record));
}

// Calls visit(record) with every stored record of that id as its base, in walk order. The visitor
// must not add or remove records.
template <class Base, class Id, class... Kinds, class Visit>
void kind_storage_for_each_with_id(KindStorage<Base, Id, Kinds...>& storage, Id id, Visit&& visit) {
    auto first = storage.first_by_id.find(id);
    if (first == storage.first_by_id.end()) return;
    std::vector<KindStoragePlace> places{first->second};
    if (auto later = storage.later_by_id.find(id); later != storage.later_by_id.end()) {
        places.insert(places.end(), later->second.begin(), later->second.end());
        std::sort(places.begin() + 1, places.end());
    }
    for (KindStoragePlace place : places) visit(*kind_storage_detail::record_at(storage, place));
}

// Releases every bucket and empties the index; the storage stays usable.
template <class Base, class Id, class... Kinds>
void kind_storage_reset(KindStorage<Base, Id, Kinds...>& storage) {
    std::apply([](auto&... array) { (array.clear(), ...); }, storage.arrays);
    storage.first_by_id.clear();
    storage.later_by_id.clear();
    storage.count = 0;
}

// Calls visit(record) with each stored record as its base, kinds in order, each in walk order.
template <class Base, class Id, class... Kinds, class Visit>
void kind_storage_for_each(KindStorage<Base, Id, Kinds...>& storage, Visit&& visit) {
    std::apply([&](auto&... array) { (array.for_each([&](auto& record, BucketSlot) { visit(record); }), ...); },
               storage.arrays);
}
