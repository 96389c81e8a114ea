#include "game/block/block_update_list.h"

#include <algorithm>
#include <iterator>

#include "game/block/block_model.h"

namespace {

bool destroyed(const Block& block) {
    return block_has_state(block, BLOCK_STATE::DESTROYED);
}

// A tree or ore deposit that an elf worker worked out: its update turns it into items.
template <class Worked>
bool worked_out(const Worked& block) {
    return !destroyed(block) && block.health <= 0 && block.economic_producer_id != player_id{};
}

void erase_place(std::vector<KindStoragePlace>& places, KindStoragePlace place) {
    places.erase(std::remove(places.begin(), places.end(), place), places.end());
}

}  // namespace

bool block_needs_update(const Block&) {
    return false;
}
bool block_needs_update(const Tree& tree) {
    return worked_out(tree);
}
bool block_needs_update(const IronOre& ore) {
    return worked_out(ore);
}
bool block_needs_update(const Bush& bush) {
    return !destroyed(bush) && (bush.bushstate == BUSH_STATE::IDLE || bush.bushstate == BUSH_STATE::GROWING);
}
bool block_needs_update(const Wheat& wheat) {
    return !destroyed(wheat) && wheat.wheatstate == WHEAT_STATE::GROWING;
}

void list_block_update(BlockUpdateList& list, KindStoragePlace place) {
    auto at = std::lower_bound(list.active.begin(), list.active.end(), place);
    if (at == list.active.end() || *at != place) list.active.insert(at, place);
}

void schedule_block_place(BlockUpdateList& list, KindStoragePlace place) {
    std::lock_guard guard(list.pending_mutex);
    list.pending.push_back(place);
    list.has_pending.store(true, std::memory_order_release);
}

void merge_pending_block_updates(BlockUpdateList& list) {
    if (!list.has_pending.load(std::memory_order_acquire)) return;
    std::vector<KindStoragePlace> pending;
    {
        std::lock_guard guard(list.pending_mutex);
        pending.swap(list.pending);
        list.has_pending.store(false, std::memory_order_relaxed);
    }
    std::sort(pending.begin(), pending.end());
    std::vector<KindStoragePlace> merged;
    merged.reserve(list.active.size() + pending.size());
    std::set_union(list.active.begin(), list.active.end(), pending.begin(), pending.end(), std::back_inserter(merged));
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    list.active.swap(merged);
}

void unlist_block_update(BlockUpdateList& list, KindStoragePlace place) {
    erase_place(list.active, place);
    std::lock_guard guard(list.pending_mutex);
    erase_place(list.pending, place);
}

void clear_block_updates(BlockUpdateList& list) {
    list.active.clear();
    std::lock_guard guard(list.pending_mutex);
    list.pending.clear();
    list.has_pending.store(false, std::memory_order_relaxed);
}
