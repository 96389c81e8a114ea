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

bool place_before(const ListedBlockUpdate& a, const ListedBlockUpdate& b) {
    return a.place < b.place;
}

bool same_place(const ListedBlockUpdate& a, const ListedBlockUpdate& b) {
    return a.place == b.place;
}

void erase_place(std::vector<ListedBlockUpdate>& listed, KindStoragePlace place) {
    std::erase_if(listed, [place](const ListedBlockUpdate& entry) { return entry.place == place; });
}

void mark_chunk(BlockUpdateList& list) {
    if (list.chunks != nullptr) mark_block_update_chunk(*list.chunks, list.chunk_position);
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

void list_block_update(BlockUpdateList& list, KindStoragePlace place, Block& block) {
    const ListedBlockUpdate entry{place, &block};
    auto at = std::lower_bound(list.active.begin(), list.active.end(), entry, place_before);
    if (at == list.active.end() || at->place != place) list.active.insert(at, entry);
    mark_chunk(list);
}

void schedule_block_place(BlockUpdateList& list, KindStoragePlace place, Block& block) {
    std::lock_guard guard(list.pending_mutex);
    list.pending.push_back({place, &block});
    list.has_pending.store(true, std::memory_order_release);
    // Under the mutex, so the group thread's release cannot clear the bit between this push and it.
    mark_chunk(list);
}

void merge_pending_block_updates(BlockUpdateList& list) {
    if (!list.has_pending.load(std::memory_order_acquire)) return;
    std::vector<ListedBlockUpdate>& taken = list.scratch;
    taken.clear();
    {
        std::lock_guard guard(list.pending_mutex);
        taken.swap(list.pending);
        list.has_pending.store(false, std::memory_order_relaxed);
    }
    std::stable_sort(taken.begin(), taken.end(), place_before);
    taken.erase(std::unique(taken.begin(), taken.end(), same_place), taken.end());
    // Most steps schedule a few blocks after every listed one (or list none yet): those only append.
    if (list.active.empty() || list.active.back().place < taken.front().place) {
        list.active.insert(list.active.end(), taken.begin(), taken.end());
    } else {
        // Walk both lists from their ends into the grown `active`, a place listed in both once.
        std::size_t both = 0;
        for (const ListedBlockUpdate& entry : taken) {
            if (std::binary_search(list.active.begin(), list.active.end(), entry, place_before)) ++both;
        }
        std::size_t from = list.active.size();
        std::size_t incoming = taken.size();
        std::size_t to = from + incoming - both;
        list.active.resize(to);
        while (incoming > 0) {
            const ListedBlockUpdate& next = taken[incoming - 1];
            if (from > 0 && list.active[from - 1].place >= next.place) {
                if (list.active[from - 1].place == next.place) --incoming;  // listed already
                list.active[--to] = list.active[--from];
            } else {
                list.active[--to] = next;
                --incoming;
            }
        }
    }
    taken.clear();
}

void set_block_update_chunk(BlockUpdateList& list, BlockUpdateChunks* chunks, u32 position) {
    std::lock_guard guard(list.pending_mutex);
    list.chunks = chunks;
    list.chunk_position = position;
    if (!list.active.empty() || !list.pending.empty()) mark_chunk(list);
}

void release_block_update_chunk(BlockUpdateList& list) {
    if (list.chunks == nullptr || !list.active.empty()) return;
    std::lock_guard guard(list.pending_mutex);
    if (list.pending.empty()) unmark_block_update_chunk(*list.chunks, list.chunk_position);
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
