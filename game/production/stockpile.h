// Stockpile: a rectangular storage area that a player marks on the ground, one item slot per tile
// in row order (x first, rows in increasing y). Kept by value in the server's stockpile table and
// changed on the main thread, and by the deliveries into it and out of it on the chunk-group
// threads.
//
// What must stay true: `capacity` is the tile count of the area, fixed at creation; `current` is
// the number of slots that are not free, recounted after every slot write.
#pragma once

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
