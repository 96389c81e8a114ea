// Stockpile: a rectangular storage area that a player marks on the ground, one item slot per tile
// in row order (x first, rows in increasing y). Kept by value in the server's stockpile table and
// changed on the main thread, and by the deliveries into it and out of it on the chunk-group
// threads (under the world mutex, since elf workers of two groups may fill one stockpile). Only the
// main thread, outside the chunk-group window, inserts into or removes from the table; a
// reference from a lookup is not kept across an insertion.
//
// What must stay true: `capacity` is the tile count of the area, fixed at creation, and so is
// `owner_id` (each owner's holdings are counted as stockpiles enter and leave the table); `current`
// is the number of slots that are not free, recounted after every slot write.
#pragma once

#include <span>
#include <vector>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/item/item_slot.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct Stockpile : Object {
    stockpile_id id{};  // never 0 for a stored stockpile
    player_id owner_id{};
    world_tile start{};  // first corner of the area, inclusive
    world_tile end{};    // opposite corner, exclusive
    s64 current = 0;
    s64 capacity = 0;
    u64 revision = 0;  // 1 from creation on, raised before every recorded update
    ItemSlotStorage item_slots;

    Stockpile() : Object(OBJECT_TYPE::STOCKPILE) {}
};
constexpr auto describe(Tag<Stockpile>) {
    return record("Stockpile", base<Object>("object"), member("id", &Stockpile::id),
                  member("owner_id", &Stockpile::owner_id), member("start", &Stockpile::start),
                  member("end", &Stockpile::end), member("current", &Stockpile::current),
                  member("capacity", &Stockpile::capacity), member("revision", &Stockpile::revision),
                  member("item_slots", &Stockpile::item_slots));
}

// width = max(0, end.x - start.x), height likewise; 0 for none.
s64 stockpile_width(const Stockpile* stockpile);
s64 stockpile_height(const Stockpile* stockpile);
// (y - start.y) * width + (x - start.x) for a tile inside the area; -1 outside it or for none.
s64 stockpile_slot_index(const Stockpile* stockpile, world_tile tile);

// What one owner holds in the table: its stockpiles and the tiles they cover (their capacities).
struct StockpileHoldings {
    s64 count = 0;
    s64 tiles = 0;
};
StockpileHoldings stockpile_holdings_of(player_id owner);

// The stockpile with that id in the table, or null.
Stockpile* get_stockpile(stockpile_id id);
// Every stockpile of the table, in no meaningful order; valid until the table changes.
std::vector<const Stockpile*> list_stockpiles();
// Fills a record made from defaults: an id from the counter, the owner and corners, revision 1,
// the capacity, and its slots.
void init_stockpile(Stockpile& stockpile, player_id owner, world_tile start, world_tile end);
// One free slot per tile, row by row from the start tile, owned by the stockpile, each with its
// row-major number as `index`. Nothing for null.
void init_stockpile_slots(Stockpile* stockpile);
// Makes, stores and publishes (CREATE) a stockpile; null for an empty area or a refused record, the
// id being used up all the same. Main thread.
Stockpile* create_stockpile_in_world(player_id owner, world_tile start, world_tile end);
// Removes a stockpile that holds no stack (RESERVED slots without a stack allowed); records
// nothing. False for none or one that holds a stack.
bool remove_stockpile_from_world(stockpile_id id);
// Empties the table, sets the id counter back to 1 and forgets the stacks waiting out a failed haul
// (the world reset).
void deinit_authoritative_stockpiles();
// Raises the counter past a stored stockpile's id.
void note_loaded_stockpile_id(stockpile_id id);
// Enters a stockpile read back from storage under its id, replacing one of the same id, and answers
// the table's copy; null, nothing entered, for id 0. Records no change. Main thread.
Stockpile* insert_loaded_stockpile(Stockpile stockpile);

// Writes a copy of the slot, owned by the stockpile, over the slot of its tile, and recounts
// `current`; false for no stockpile or a tile outside the area. Neither raises the revision nor
// records a change: the caller publishes.
bool stockpile_store_slot_in_memory(Stockpile* stockpile, const ItemSlot& slot);
// `stockpile_store_slot_in_memory`, then the revision raised and an UPDATE published.
bool stockpile_set_slot(Stockpile* stockpile, const ItemSlot& slot);
// The tile of the first free slot in index order.
struct StockpileTile {
    bool found = false;
    world_tile tile{};
};
StockpileTile get_next_stockpile_tile(stockpile_id id);
// The owner's stockpile, not full, whose next free tile lies nearest the source tile (32-bit
// distance between tile corners); the lower id on an exact tie. Null for none. Main thread.
Stockpile* find_best_stockpile_for_owner(player_id owner, world_tile source);
// An owner's stockpiles that are not full, for a pass that asks for many tiles at once.
struct StockpilesOfOwner {
    player_id owner;
    std::vector<Stockpile*> stockpiles;
};
// Every owner of at least one stockpile that is not full, each once with those stockpiles, in no
// order. Valid until a stockpile is made or removed. Main thread.
std::vector<StockpilesOfOwner> stockpiles_with_room_by_owner();
// `find_best_stockpile_for_owner` over one owner's stockpiles alone: the same choice, whatever the
// order they are listed in, as long as the list holds every one of them that is not full.
Stockpile* find_best_stockpile_among(std::span<Stockpile* const> stockpiles, world_tile source);
// `current` := the number of slots whose state is not NONE.
void stockpile_recount_current(Stockpile* stockpile);
// The revision raised by one, from the largest value to 1. Nothing for null.
void stockpile_bump_revision(Stockpile* stockpile);
// A STOCKPILE CREATE or UPDATE in the journal; false for null or a refused record.
bool stockpile_publish_create(Stockpile* stockpile);
bool stockpile_publish_update(Stockpile* stockpile);
