#include "game/production/stockpile.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include <boost/unordered/unordered_flat_map.hpp>

#include "game/item/item_owner.h"
#include "game/production/stockpile_hauling.h"
#include "game/simulation/committed_change_journal.h"
#include "game/world/tile_geometry.h"

namespace {

boost::unordered_flat_map<stockpile_id, Stockpile, std::hash<stockpile_id>> stockpiles;
// What each owner holds in the table, kept beside it by every insertion and removal, so that a
// restart counts what it loaded. An owner that holds nothing has no entry.
boost::unordered_flat_map<player_id, StockpileHoldings, std::hash<player_id>> holdings;
// Atomic like every id counter, although only the main thread makes stockpiles.
std::atomic<u64> next_stockpile_id{1};

void hold(const Stockpile& stockpile) {
    StockpileHoldings& held = holdings[stockpile.owner_id];
    held.count += 1;
    held.tiles += stockpile.capacity;
}

void let_go(const Stockpile& stockpile) {
    const auto found = holdings.find(stockpile.owner_id);
    if (found == holdings.end()) return;
    found->second.count -= 1;
    found->second.tiles -= stockpile.capacity;
    if (found->second.count <= 0) holdings.erase(found);
}

// Enters the stockpile under its id, in place of one of the same id.
Stockpile* enter_stockpile(Stockpile stockpile) {
    const stockpile_id id = stockpile.id;
    if (const Stockpile* replaced = get_stockpile(id)) let_go(*replaced);
    hold(stockpile);
    stockpiles.insert_or_assign(id, std::move(stockpile));
    return get_stockpile(id);
}

void erase_stockpile(stockpile_id id) {
    if (const Stockpile* stockpile = get_stockpile(id)) let_go(*stockpile);
    stockpiles.erase(id);
}

}  // namespace

s64 stockpile_width(const Stockpile* stockpile) {
    return stockpile == nullptr ? 0 : std::max<s64>(0, stockpile->end.x - stockpile->start.x);
}

s64 stockpile_height(const Stockpile* stockpile) {
    return stockpile == nullptr ? 0 : std::max<s64>(0, stockpile->end.y - stockpile->start.y);
}

s64 stockpile_slot_index(const Stockpile* stockpile, world_tile tile) {
    if (stockpile == nullptr) return -1;
    if (tile.x < stockpile->start.x || tile.x >= stockpile->end.x || tile.y < stockpile->start.y ||
        tile.y >= stockpile->end.y) {
        return -1;
    }
    return (tile.y - stockpile->start.y) * stockpile_width(stockpile) + (tile.x - stockpile->start.x);
}

StockpileHoldings stockpile_holdings_of(player_id owner) {
    const auto found = holdings.find(owner);
    return found == holdings.end() ? StockpileHoldings{} : found->second;
}

Stockpile* get_stockpile(stockpile_id id) {
    auto found = stockpiles.find(id);
    return found == stockpiles.end() ? nullptr : &found->second;
}

std::vector<const Stockpile*> list_stockpiles() {
    std::vector<const Stockpile*> list;
    list.reserve(stockpiles.size());
    for (const auto& [id, stockpile] : stockpiles) list.push_back(&stockpile);
    return list;
}

void init_stockpile(Stockpile& stockpile, player_id owner, world_tile start, world_tile end) {
    stockpile.id = stockpile_id{next_stockpile_id.fetch_add(1, std::memory_order_relaxed)};
    stockpile.owner_id = owner;
    stockpile.start = start;
    stockpile.end = end;
    stockpile.revision = 1;
    stockpile.capacity = stockpile_width(&stockpile) * stockpile_height(&stockpile);
    init_stockpile_slots(&stockpile);
}

void init_stockpile_slots(Stockpile* stockpile) {
    if (stockpile == nullptr) return;
    const s64 width = stockpile_width(stockpile);
    const s64 count = width * stockpile_height(stockpile);
    std::vector<ItemSlot>& slots = stockpile->item_slots.slots;
    slots.assign(static_cast<std::size_t>(count), ItemSlot{});
    for (s64 i = 0; i < count; ++i) {
        ItemSlot& slot = slots[static_cast<std::size_t>(i)];
        slot.owner = stockpile_item_owner(stockpile->id);
        slot.pos = {stockpile->start.x + i % width, stockpile->start.y + i / width};
        slot.index = i;
        slot.state = ITEM_SLOT_STATE::NONE;
    }
}

Stockpile* create_stockpile_in_world(player_id owner, world_tile start, world_tile end) {
    Stockpile made;
    init_stockpile(made, owner, start, end);
    if (made.capacity <= 0) return nullptr;
    const stockpile_id id = made.id;
    Stockpile* stored = enter_stockpile(std::move(made));
    if (stored == nullptr) return nullptr;
    if (!stockpile_publish_create(stored)) {
        erase_stockpile(id);
        return nullptr;
    }
    return stored;
}

void deinit_authoritative_stockpiles() {
    stockpiles.clear();
    holdings.clear();
    next_stockpile_id.store(1, std::memory_order_relaxed);
    reset_stockpile_haul_retries();
}

void note_loaded_stockpile_id(stockpile_id id) {
    if (id.value == ~u64{0}) return;  // no id can follow it, and none reaches it
    u64 current = next_stockpile_id.load(std::memory_order_relaxed);
    while (id.value >= current &&
           !next_stockpile_id.compare_exchange_weak(current, id.value + 1, std::memory_order_relaxed)) {
    }
}

Stockpile* insert_loaded_stockpile(Stockpile stockpile) {
    if (stockpile.id.value == 0) return nullptr;
    return enter_stockpile(std::move(stockpile));
}

bool stockpile_store_slot_in_memory(Stockpile* stockpile, const ItemSlot& slot) {
    if (stockpile == nullptr) return false;
    if (stockpile->item_slots.slots.empty()) init_stockpile_slots(stockpile);
    const s64 index = stockpile_slot_index(stockpile, slot.pos);
    if (index < 0 || static_cast<std::size_t>(index) >= stockpile->item_slots.slots.size()) return false;
    ItemSlot written = slot;
    written.owner = stockpile_item_owner(stockpile->id);
    stockpile->item_slots.slots[static_cast<std::size_t>(index)] = written;
    stockpile_recount_current(stockpile);
    return true;
}

void stockpile_recount_current(Stockpile* stockpile) {
    if (stockpile == nullptr) return;
    stockpile->current = std::count_if(stockpile->item_slots.slots.begin(), stockpile->item_slots.slots.end(),
                                       [](const ItemSlot& slot) { return slot.state != ITEM_SLOT_STATE::NONE; });
}

void stockpile_bump_revision(Stockpile* stockpile) {
    if (stockpile == nullptr) return;
    stockpile->revision = next_revision(stockpile->revision);
}

bool stockpile_publish_create(Stockpile* stockpile) {
    return stockpile != nullptr && record_stockpile_committed_change(stockpile, CommittedWorldOperation::CREATE);
}

bool stockpile_publish_update(Stockpile* stockpile) {
    return stockpile != nullptr && record_stockpile_committed_change(stockpile, CommittedWorldOperation::UPDATE);
}

bool remove_stockpile_from_world(stockpile_id id) {
    Stockpile* stockpile = get_stockpile(id);
    if (stockpile == nullptr) return false;
    for (const ItemSlot& slot : stockpile->item_slots.slots) {
        if (slot.stack_id.value != 0 || slot.state == ITEM_SLOT_STATE::OCCUPIED) return false;
    }
    erase_stockpile(id);
    return get_stockpile(id) == nullptr;
}

bool stockpile_set_slot(Stockpile* stockpile, const ItemSlot& slot) {
    if (!stockpile_store_slot_in_memory(stockpile, slot)) return false;
    stockpile_bump_revision(stockpile);
    return stockpile_publish_update(stockpile);
}

StockpileTile get_next_stockpile_tile(stockpile_id id) {
    Stockpile* stockpile = get_stockpile(id);
    if (stockpile == nullptr) return {};
    if (stockpile->item_slots.slots.empty()) init_stockpile_slots(stockpile);
    for (const ItemSlot& slot : stockpile->item_slots.slots) {
        if (slot.state == ITEM_SLOT_STATE::NONE) return {true, slot.pos};
    }
    return {};
}

namespace {

// Keeps the stockpile when it can take a stack and its next free tile lies nearer the source than
// the best one's, or as near with a lower id: a rule that does not depend on the order of visits.
void consider(Stockpile*& best, f32& best_distance, Stockpile& stockpile, world_pos from) {
    if (stockpile.current >= stockpile.capacity) return;
    const StockpileTile free_tile = get_next_stockpile_tile(stockpile.id);
    if (!free_tile.found) return;
    const f32 d = distance(from, tile_to_world(free_tile.tile));
    if (best == nullptr || d < best_distance || (d == best_distance && stockpile.id < best->id)) {
        best = &stockpile;
        best_distance = d;
    }
}

}  // namespace

Stockpile* find_best_stockpile_for_owner(player_id owner, world_tile source) {
    Stockpile* best = nullptr;
    f32 best_distance = std::numeric_limits<f32>::max();
    const world_pos from = tile_to_world(source);
    for (auto& [id, stockpile] : stockpiles) {
        if (stockpile.owner_id == owner) consider(best, best_distance, stockpile, from);
    }
    return best;
}

Stockpile* find_best_stockpile_among(std::span<Stockpile* const> listed, world_tile source) {
    Stockpile* best = nullptr;
    f32 best_distance = std::numeric_limits<f32>::max();
    const world_pos from = tile_to_world(source);
    for (Stockpile* stockpile : listed) consider(best, best_distance, *stockpile, from);
    return best;
}

std::vector<StockpilesOfOwner> stockpiles_with_room_by_owner() {
    std::vector<StockpilesOfOwner> owners;
    for (auto& [id, stockpile] : stockpiles) {
        if (stockpile.current >= stockpile.capacity) continue;
        auto entry = std::ranges::find(owners, stockpile.owner_id, &StockpilesOfOwner::owner);
        if (entry == owners.end()) entry = owners.insert(owners.end(), StockpilesOfOwner{stockpile.owner_id, {}});
        entry->stockpiles.push_back(&stockpile);
    }
    return owners;
}
