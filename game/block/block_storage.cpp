#include "game/block/block_storage.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/assert.h"
#include "game/block/block_update_list.h"

namespace {

// The storages holding workshops; see `collect_storages_with_workshops`.
struct StorageSet {
    std::mutex mutex;
    std::vector<BlockStorage*> storages;
};
StorageSet workshop_storages;

// The storages holding each player's beds, with how many of them each holds; see
// `collect_storages_with_beds_of`.
std::mutex bed_storages_mutex;
boost::unordered_flat_map<player_id, boost::unordered_flat_map<BlockStorage*, s64>, std::hash<player_id>>
    bed_storages_by_owner;

void note_bed(player_id owner, BlockStorage& storage) {
    std::lock_guard guard(bed_storages_mutex);
    ++bed_storages_by_owner[owner][&storage];
}

void forget_bed(player_id owner, BlockStorage& storage) {
    std::lock_guard guard(bed_storages_mutex);
    const auto mine = bed_storages_by_owner.find(owner);
    if (mine == bed_storages_by_owner.end()) return;
    const auto held = mine->second.find(&storage);
    if (held == mine->second.end()) return;
    if (--held->second <= 0) mine->second.erase(held);
    if (mine->second.empty()) bed_storages_by_owner.erase(mine);
}

void forget_bed_storage(BlockStorage& storage) {
    std::lock_guard guard(bed_storages_mutex);
    boost::unordered::erase_if(bed_storages_by_owner, [&](auto& entry) {
        entry.second.erase(&storage);
        return entry.second.empty();
    });
}

void note_storage(StorageSet& set, BlockStorage& storage) {
    std::lock_guard guard(set.mutex);
    if (std::find(set.storages.begin(), set.storages.end(), &storage) == set.storages.end()) {
        set.storages.push_back(&storage);
    }
}

void forget_storage(StorageSet& set, BlockStorage& storage) {
    std::lock_guard guard(set.mutex);
    std::erase(set.storages, &storage);
}

void forget_storage_everywhere(BlockStorage& storage) {
    forget_storage(workshop_storages, storage);
    forget_bed_storage(storage);
}

void collect_storages(StorageSet& set, std::vector<BlockStorage*>& out) {
    std::lock_guard guard(set.mutex);
    out.assign(set.storages.begin(), set.storages.end());
}

// The first place of kind K among the records carrying the id, in walk order.
template <class K>
std::optional<KindStoragePlace> first_place_of_kind(const BlockStorage& storage, block_id id) {
    constexpr std::size_t kind = block_kind_index<K>;
    auto first = storage.first_by_id.find(id);
    if (first == storage.first_by_id.end()) return std::nullopt;
    if (kind_storage_detail::kind_of(first->second) == kind) return first->second;
    auto later = storage.later_by_id.find(id);
    if (later == storage.later_by_id.end()) return std::nullopt;
    std::optional<KindStoragePlace> best;
    for (KindStoragePlace place : later->second) {
        if (kind_storage_detail::kind_of(place) == kind && (!best || place < *best)) best = place;
    }
    return best;
}

template <class K>
K* find_of_kind(BlockStorage& storage, block_id id) {
    std::optional<KindStoragePlace> place = first_place_of_kind<K>(storage, id);
    return place ? kind_array<K>(storage).get(kind_storage_detail::slot_of(*place)) : nullptr;
}

template <class K>
bool add_of_kind(BlockStorage& storage, K record) {
    const block_id id = record.id;
    const player_id owner = record.owner_id;
    const bool listed = block_needs_update(record);
    const BucketSlot slot = kind_array<K>(storage).add(std::move(record));
    const KindStoragePlace place = kind_storage_detail::encode(block_kind_index<K>, slot);
    kind_storage_detail::index_insert(storage, id, place);
    ++storage.count;
    if (listed) list_block_update(storage.updates, place, *kind_array<K>(storage).get(slot));
    if constexpr (std::is_same_v<K, Workshop>) {
        if (kind_array<Workshop>(storage).size() == 1) note_storage(workshop_storages, storage);
    }
    if constexpr (std::is_same_v<K, Bed>) note_bed(owner, storage);
    return true;
}

}  // namespace

// Where the block sits in the storage, found through the index by its id and its address.
std::optional<KindStoragePlace> stored_block_place(BlockStorage& storage, const Block& block) {
    auto first = storage.first_by_id.find(block.id);
    if (first == storage.first_by_id.end()) return std::nullopt;
    if (kind_storage_detail::record_at(storage, first->second) == &block) return first->second;
    auto later = storage.later_by_id.find(block.id);
    if (later == storage.later_by_id.end()) return std::nullopt;
    for (KindStoragePlace place : later->second) {
        if (kind_storage_detail::record_at(storage, place) == &block) return place;
    }
    return std::nullopt;
}

Block* stored_block_at(BlockStorage& storage, KindStoragePlace place) {
    return kind_storage_detail::record_at(storage, place);
}

// The add and the by-id scan of one kind, the same for every kind.
#define BLOCK_KIND_STORAGE(kind, K)                                         \
    bool block_storage_add(BlockStorage& storage, K record) {               \
        return add_of_kind(storage, std::move(record));                     \
    }                                                                       \
    K* find_##kind##_in_storage_by_id(BlockStorage& storage, block_id id) { \
        return find_of_kind<K>(storage, id);                                \
    }

BLOCK_KIND_STORAGE(bed, Bed)
BLOCK_KIND_STORAGE(bush, Bush)
BLOCK_KIND_STORAGE(door, Door)
BLOCK_KIND_STORAGE(exchange, Exchange)
BLOCK_KIND_STORAGE(ironore, IronOre)
BLOCK_KIND_STORAGE(tree, Tree)
BLOCK_KIND_STORAGE(wall, Wall)
BLOCK_KIND_STORAGE(wheat, Wheat)
BLOCK_KIND_STORAGE(workshop, Workshop)

Block* find_block_in_storage_by_id(BlockStorage& storage, block_id id) {
    return kind_storage_find(storage, id);
}

Block* find_block_in_storage_by_pos(BlockStorage& storage, world_tile tile) {
    Block* found = nullptr;
    std::apply(
        [&](auto&... array) {
            ((found == nullptr && array.walk_until([&](auto& block, BucketSlot) {
                 if (!vec2l_equal(block.pos, tile)) return false;
                 found = &block;
                 return true;
             })),
             ...);
        },
        storage.arrays);
    return found;
}

BlockStorage::~BlockStorage() {
    forget_storage_everywhere(*this);
}

void collect_storages_with_workshops(std::vector<BlockStorage*>& out) {
    collect_storages(workshop_storages, out);
}

void collect_storages_with_beds_of(player_id owner, std::vector<BlockStorage*>& out) {
    std::lock_guard guard(bed_storages_mutex);
    out.clear();
    const auto mine = bed_storages_by_owner.find(owner);
    if (mine == bed_storages_by_owner.end()) return;
    for (const auto& [storage, beds] : mine->second) out.push_back(storage);
}

void reset_block_storage(BlockStorage& storage) {
    forget_storage_everywhere(storage);
    kind_storage_reset(storage);
    clear_block_updates(storage.updates);
}

void change_stored_block_id(BlockStorage& storage, Block& block, block_id id) {
    kind_storage_change_id(storage, block, id);
}

void remove_block_from_storage(BlockStorage& storage, Block& block) {
    std::optional<KindStoragePlace> place = stored_block_place(storage, block);
    ASSERT(place.has_value(), "block id=% pos=% removed from a storage that does not hold it", block.id, block.pos);
    unlist_block_update(storage.updates, *place);
    const std::size_t kind = kind_storage_detail::kind_of(*place);
    const player_id owner = block.owner_id;
    kind_storage_detail::remove_place(storage, block.id, *place);
    if (kind == block_kind_index<Workshop> && stored_workshops(storage).empty()) {
        forget_storage(workshop_storages, storage);
    }
    if (kind == block_kind_index<Bed>) forget_bed(owner, storage);
}
