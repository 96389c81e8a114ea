#include "game/production/stockpile_hauling.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/log.h"
#include "game/entity/elf.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/production/elf_spot_grid.h"
#include "game/production/stockpile.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/idle_elf_wake.h"
#include "game/task/stockpile_haul_task.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "game/world/chunk_group.h"
#include "game/world/simulation_time.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

// Stacks whose haul failed, and when they may be offered again. Written by the release of a task
// (any thread under the world mutex), read by the pass on the main thread. An entry goes when a pass
// finds it waited out, or at the sweep once every delay: a stack that vanished (taken, merged,
// destroyed) is never looked at again, and a server left running would keep its entry for good.
std::mutex retry_mutex;
boost::unordered_flat_map<item_id, f64, std::hash<item_id>> haul_retry_until;
f64 next_retry_sweep_at = 0;

void sweep_waited_out_retries(f64 now) {
    std::lock_guard lock(retry_mutex);
    if (now < next_retry_sweep_at) return;
    boost::unordered::erase_if(haul_retry_until, [&](const auto& entry) { return !(now < entry.second); });
    next_retry_sweep_at = now + stockpile_haul_retry_delay_s;
}

bool stack_qualifies(const ItemStack* stack) {
    return stack != nullptr && stack->item_type == ITEM_TYPE::LOG && stack->count >= 1 &&
           !has_item_state(*stack, ITEM_STATE::DESTROYED) && !has_item_state(*stack, ITEM_STATE::RESERVED);
}

bool stack_free_for_haul(const ItemStack* stack) {
    return stack != nullptr && stack->id.value != 0 && stack->count >= 1 &&
           !has_item_state(*stack, ITEM_STATE::DESTROYED) && !has_item_state(*stack, ITEM_STATE::RESERVED);
}

// An owner that could take a haul, with its stockpiles that are not full. Once none of them has a
// free tile left, none has for the rest of the pass: the pass only takes tiles, never frees one.
struct OwnerRoom {
    StockpilesOfOwner owned;
    bool out_of_tiles = false;
};

// A cell's candidates and whether one of their live owners could take a haul, as of the pass's
// `room_epoch` of `checked_at`. "Could" only ever turns false: once false it holds for the pass,
// and while it is true it holds until an owner runs out of tiles.
struct CellVerdict {
    ElfSpotCandidates candidates;
    u64 checked_at = 0;
    bool could = false;
};

// One group's elf workers as the pass sees them, and what it found about the cells of its chunks.
struct GroupSpots {
    ElfSpotGrid grid;
    // Some worker is live and its owner had room when the pass began: otherwise no tile of the
    // group's chunks can have a nearest worker who could take a haul, and no cell is looked at.
    // Each such worker's spot is marked.
    bool hopeful = false;
    boost::unordered_flat_map<std::pair<s64, s64>, std::size_t, boost::hash<std::pair<s64, s64>>> cell_at;
    std::vector<CellVerdict> cells;  // the first `cells_used` hold this pass's cells
    std::size_t cells_used = 0;
};

// A chunk the pass has met: its cell, and what its group and cell were found to be.
struct ChunkSeen {
    std::pair<s64, s64> cell{};
    GroupSpots* group = nullptr;  // null: no group, or no worker in it who could take a haul
    std::size_t verdict = 0;      // into the group's `cells`, when `group` is not null
};

// What a pass reads again for every stack, taken once: the players that could take a haul (a haul
// only ever fills a stockpile) and their stockpiles, and each group's elf workers. Nothing makes
// or removes a stockpile or a chunk, nor moves, adds or removes an elf worker, while the pass runs
// on the main thread. Kept from pass to pass for its storage only: every pass fills it afresh.
struct HaulPass {
    f64 now = 0;
    std::vector<OwnerRoom> owners_with_room;
    // Raised whenever an owner runs out of tiles, so that a cell's "could" knows when to look again.
    u64 room_epoch = 1;
    std::array<GroupSpots, chunk_group_count> groups;
    // Each chunk met so far: its cell, and its group's spots and the cell's verdict there, so that
    // a chunk met again is not looked up in the chunk table.
    boost::unordered_flat_map<std::pair<s64, s64>, ChunkSeen, boost::hash<std::pair<s64, s64>>> chunks_seen;
    s64 count = 0;

    OwnerRoom* room_of(player_id owner) {
        auto found = std::ranges::find(owners_with_room, owner, [](const OwnerRoom& room) { return room.owned.owner; });
        return found == owners_with_room.end() ? nullptr : &*found;
    }

    bool could_take_a_haul(player_id owner) {
        const OwnerRoom* room = room_of(owner);
        return room != nullptr && !room->out_of_tiles;
    }
};

// The slots of a group's list often lie in one chunk in a row (a felled tree's logs), so the chunk's
// group and the cell's verdict are looked up once for the run. A chunk belongs to one group for
// the whole pass.
struct LastCell {
    bool known = false;
    // The chunk's tiles from (x0, y0), when all of them lie in its cell: a tile's corner does while
    // its coordinates are exact in 32 bits of floating point, so that a slot on any of them is
    // known to be in this run by its tile alone.
    bool whole_chunk = false;
    s64 x0 = 0, y0 = 0;
    chunk_key chunk{};
    std::pair<s64, s64> cell{};
    GroupSpots* group = nullptr;  // null: no group, or no worker in it who could take a haul
    std::size_t verdict = 0;      // into the group's `cells`, when `group` is not null
};

// Main thread only, like the pass.
HaulPass& the_pass() {
    static HaulPass pass;
    return pass;
}

void begin_pass(HaulPass& pass) {
    pass.now = simulation_seconds();
    sweep_waited_out_retries(pass.now);
    pass.count = 0;
    pass.room_epoch = 1;
    pass.owners_with_room.clear();
    pass.chunks_seen.clear();
    for (StockpilesOfOwner& owned : stockpiles_with_room_by_owner())
        pass.owners_with_room.push_back({std::move(owned)});
    for (GroupSpots& group : pass.groups) {
        group.grid.spots.clear();
        group.hopeful = false;
        group.cell_at.clear();
        group.cells_used = 0;
    }
}

// Whether some group has a worker who could take a haul.
bool take_elf_spots(HaulPass& pass) {
    bool any_hopeful = false;
    for (ChunkGroup* group : tilemap.active_groups) {
        if (group == nullptr || !group->entities) continue;
        GroupSpots& spots = pass.groups[static_cast<std::size_t>(group->id.value - 1)];
        stored_elves(*group->entities).for_each([&](const Elf& elf, BucketSlot) {
            const bool destroyed = (to_underlying(elf.lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) != 0;
            const bool hopeful = !destroyed && elf.owner_id.value != 0 && pass.could_take_a_haul(elf.owner_id);
            spots.grid.spots.push_back({elf.p, elf.owner_id, destroyed, hopeful});
            spots.hopeful = spots.hopeful || hopeful;
        });
        // A group nobody there could haul for is never asked about: its cells need no index.
        if (spots.hopeful) index_elf_spots(spots.grid);
        any_hopeful = any_hopeful || spots.hopeful;
    }
    return any_hopeful;
}

// The spots of the tile's group, or null when none of its workers could take a haul.
GroupSpots* hopeful_group_of(HaulPass& pass, world_tile tile) {
    const ChunkGroup* group = get_chunk_group(tile);
    if (group == nullptr || group->id.value < 1 || group->id.value > chunk_group_count) return nullptr;
    GroupSpots& spots = pass.groups[static_cast<std::size_t>(group->id.value - 1)];
    return spots.hopeful ? &spots : nullptr;
}

// The index of the cell's verdict in the group's list, its candidates gathered when the pass first
// meets a stack in the cell: the loose logs lie thick where trees were felled.
std::size_t verdict_of(GroupSpots& spots, std::pair<s64, s64> cell) {
    const auto [found, inserted] = spots.cell_at.try_emplace(cell, spots.cells_used);
    if (inserted) {
        if (spots.cells_used == spots.cells.size()) spots.cells.emplace_back();
        CellVerdict& verdict = spots.cells[spots.cells_used++];
        verdict.checked_at = 0;
        // A cell none of whose candidates is a worker the pass began hopeful about is told so at
        // once; its candidates are never read.
        verdict.could = elf_spot_candidates_include_marked(spots.grid, cell.first, cell.second);
        if (verdict.could) elf_spot_candidates_into(spots.grid, cell.first, cell.second, verdict.candidates);
    }
    return found->second;
}

// The verdict of the run's cell as it stands now.
const CellVerdict* verdict_now(HaulPass& pass, const LastCell& last) {
    if (last.group == nullptr) return nullptr;
    CellVerdict& verdict = last.group->cells[last.verdict];
    if (verdict.could && verdict.checked_at != pass.room_epoch) {
        verdict.could = std::ranges::any_of(verdict.candidates.live_owners,
                                            [&](player_id owner) { return pass.could_take_a_haul(owner); });
        verdict.checked_at = pass.room_epoch;
    }
    return verdict.could ? &verdict : nullptr;
}

// Whether every tile of the chunk lies in the chunk's own cell (see `LastCell`).
bool chunk_is_its_cell(chunk_key chunk) {
    constexpr s64 exact = s64{1} << 18;  // chunks, so tiles below 2^23
    return chunk.x > -exact && chunk.x < exact && chunk.y > -exact && chunk.y < exact;
}

// The tile's cell's verdict when one of the workers that could stand nearest to the tile is a live
// one of an owner with a free stockpile tile; null otherwise, which most of the logs far from such
// owners' workers are told at once.
const CellVerdict* cell_that_could_haul(HaulPass& pass, LastCell& last, world_tile tile) {
    if (last.whole_chunk && tile.x - last.x0 >= 0 && tile.x - last.x0 < chunk_side_tiles && tile.y - last.y0 >= 0 &&
        tile.y - last.y0 < chunk_side_tiles) {
        return verdict_now(pass, last);
    }
    const world_pos corner = tile_to_world(tile);
    const chunk_key chunk = chunk_key_of_tile(tile);
    const std::pair<s64, s64> cell{elf_spot_cell_of(corner.x), elf_spot_cell_of(corner.y)};
    if (!last.known || last.chunk != chunk || last.cell != cell) {
        last.known = true;
        last.whole_chunk = chunk_is_its_cell(chunk) && cell == std::pair{chunk.x, chunk.y};
        last.x0 = chunk.x * chunk_side_tiles;
        last.y0 = chunk.y * chunk_side_tiles;
        last.chunk = chunk;
        last.cell = cell;
        const auto [seen, first_time] = pass.chunks_seen.try_emplace({chunk.x, chunk.y});
        if (first_time) {
            seen->second.cell = cell;
            seen->second.group = hopeful_group_of(pass, tile);
            if (seen->second.group != nullptr) seen->second.verdict = verdict_of(*seen->second.group, cell);
        }
        if (seen->second.cell == cell) {
            last.group = seen->second.group;
            last.verdict = seen->second.verdict;
        } else {
            // Far out, where a tile's corner rounds into the next cell, a chunk may span two.
            last.group = hopeful_group_of(pass, tile);
            if (last.group != nullptr) last.verdict = verdict_of(*last.group, cell);
        }
    }
    return verdict_now(pass, last);
}

void schedule_slot(const ItemSlot& slot, HaulPass& pass, LastCell& last) {
    // Where no worker could take the haul, the stack need not be read at all: whatever it holds,
    // nothing would be scheduled. (A waited-out retry entry of such a stack goes at a later look.)
    const CellVerdict* cell = cell_that_could_haul(pass, last, slot.pos);
    if (cell == nullptr) return;
    // The nearest elf worker of the tile's group to the tile's corner, the first in storage order
    // on a tie, destroyed ones included: the elf queries' rule.
    const ElfSpot* elf = nearest_elf_spot_among(last.group->grid, cell->candidates, tile_to_world(slot.pos));
    if (elf == nullptr || elf->destroyed || elf->owner.value == 0 || !pass.could_take_a_haul(elf->owner)) return;
    ItemStack* stack = slot_get_stack(&slot);
    if (!stack_qualifies(stack) || stockpile_haul_retry_pending(stack->id, pass.now)) return;
    OwnerRoom* room = pass.room_of(elf->owner);
    Player* player = get_player(elf->owner);
    if (player == nullptr || !player->task_manager) return;
    Stockpile* stockpile = find_best_stockpile_among(room->owned.stockpiles, slot.pos);
    if (stockpile == nullptr) {
        room->out_of_tiles = true;
        ++pass.room_epoch;
        return;
    }
    const StockpileTile free_tile = get_next_stockpile_tile(stockpile->id);
    if (!free_tile.found) return;
    if (schedule_stockpile_haul_transaction(player, stack, stockpile, free_tile.tile) != nullptr) ++pass.count;
}

}  // namespace

s64 schedule_stockpile_hauling() {
    HaulPass& pass = the_pass();
    begin_pass(pass);
    if (pass.owners_with_room.empty()) return 0;  // no log could go anywhere
    if (!take_elf_spots(pass)) return 0;          // nor could any worker take one
    LastCell last;
    for (ChunkGroup* group : tilemap.active_groups) {
        if (group == nullptr) continue;
        // The transaction changes stack states only, never the slot list, so indexes stay put.
        const std::vector<ItemSlot>& slots = group->world_item_slots.slots;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const ItemSlot slot = slots[i];
            if (slot.owner.kind != OWNER_KIND::CHUNK_GROUP) continue;
            schedule_slot(slot, pass, last);
        }
    }
    return pass.count;
}

StockpileHaulTask* schedule_stockpile_haul_transaction(Player* player, ItemStack* stack, Stockpile* stockpile,
                                                       world_tile tile) {
    if (player == nullptr || !player->task_manager || !player->task_manager->tasks) return nullptr;
    if (!stack_free_for_haul(stack)) return nullptr;
    if (stockpile == nullptr || stockpile->owner_id != player->id || stockpile->current >= stockpile->capacity) {
        return nullptr;
    }
    const s64 index = stockpile_slot_index(stockpile, tile);
    if (index < 0 || static_cast<std::size_t>(index) >= stockpile->item_slots.slots.size() ||
        stockpile->item_slots.slots[static_cast<std::size_t>(index)].state != ITEM_SLOT_STATE::NONE) {
        return nullptr;
    }
    TaskManager* manager = player->task_manager.get();
    StockpileHaulTask* task = stockpile_add_haul_task_unpublished(manager, stack->id, stockpile->id, tile, player->id);
    if (task == nullptr) return nullptr;
    ItemSlot reserved;
    reserved.owner = stockpile_item_owner(stockpile->id);
    reserved.pos = tile;
    reserved.index = index;
    reserved.state = ITEM_SLOT_STATE::RESERVED;
    if (!stockpile_store_slot_in_memory(stockpile, reserved)) {
        stockpile_remove_haul_task_unpublished(manager, task);
        return nullptr;
    }
    set_item_state(*stack, ITEM_STATE::RESERVED);
    stockpile_bump_revision(stockpile);
    const bool stockpile_ok = stockpile_publish_update(stockpile);
    const bool item_ok = stockpile_publish_item_update(stack);
    const bool task_ok = stockpile_publish_haul_task_create(task);
    if (!stockpile_ok || !item_ok || !task_ok) {
        log_error(TASKS,
                  "stockpile.haul publication failed task=% stockpile=% item=% stockpile_ok=% item_ok=% task_ok=%",
                  task->id.value, stockpile->id.value, stack->id.value, stockpile_ok, item_ok, task_ok);
    }
    notify_idle_elf_of_new_task(player);
    return task;
}

StockpileHaulTask* stockpile_add_haul_task_unpublished(TaskManager* manager, item_id stack, stockpile_id stockpile,
                                                       world_tile tile, player_id owner) {
    if (manager == nullptr || !manager->tasks) return nullptr;
    if (stack.value == 0 || stockpile.value == 0 || owner.value == 0) return nullptr;
    StockpileHaulTask task;
    init_task_header(task, owner, task_id{});
    task.location = tile;
    task.haul_state = HAUL_STATE::START;
    task.itemid = stack;
    task.stockpileid = stockpile;
    StockpileHaulTask* stored = task_add_to_storage(manager, std::move(task));
    if (stored == nullptr) return nullptr;
    manager->taskqueue.push_back(stored->id);
    return stored;
}

bool stockpile_remove_haul_task_unpublished(TaskManager* manager, StockpileHaulTask* task) {
    if (manager == nullptr || !manager->tasks || task == nullptr) return false;
    const task_id id = task->id;
    std::erase(manager->taskqueue, id);
    return remove_task_from_storage(*manager->tasks, id);
}

bool stockpile_publish_item_update(ItemStack* stack) {
    if (stack == nullptr) return false;
    bump_item_revision(stack);
    return record_item_committed_change(stack, CommittedWorldOperation::UPDATE);
}

bool stockpile_publish_haul_task_create(StockpileHaulTask* task) {
    return task != nullptr && record_task_tree_committed_change(task->id, CommittedWorldOperation::CREATE, 1);
}

void stockpile_haul_ended_without_delivery(stockpile_id id, world_tile tile, item_id stack, f64 now) {
    if (stack.value != 0) {
        std::lock_guard lock(retry_mutex);
        haul_retry_until.insert_or_assign(stack, now + stockpile_haul_retry_delay_s);
    }
    Stockpile* stockpile = get_stockpile(id);
    const s64 index = stockpile_slot_index(stockpile, tile);
    if (index < 0 || static_cast<std::size_t>(index) >= stockpile->item_slots.slots.size()) return;
    const ItemSlot& slot = stockpile->item_slots.slots[static_cast<std::size_t>(index)];
    if (slot.state != ITEM_SLOT_STATE::RESERVED || slot.stack_id.value != 0) return;
    ItemSlot freed;
    freed.owner = stockpile_item_owner(id);
    freed.pos = tile;
    freed.index = index;
    freed.state = ITEM_SLOT_STATE::NONE;
    stockpile_set_slot(stockpile, freed);
}

bool stockpile_haul_retry_pending(item_id stack, f64 now) {
    std::lock_guard lock(retry_mutex);
    auto found = haul_retry_until.find(stack);
    if (found == haul_retry_until.end()) return false;
    if (now < found->second) return true;
    haul_retry_until.erase(found);  // waited out: the table keeps only stacks still waiting
    return false;
}

std::size_t stockpile_haul_retries_held() {
    std::lock_guard lock(retry_mutex);
    return haul_retry_until.size();
}

void reset_stockpile_haul_retries() {
    std::lock_guard lock(retry_mutex);
    haul_retry_until.clear();
    next_retry_sweep_at = 0;
}
