// The production event a harvesting leaf (reap, gather, hunt) reports: one OUTPUT line of what it
// made, recorded in the chunk group of the tile it happened on. On that group's thread.
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/economy/economic_production_event.h"
#include "game/object/ids.h"
#include "game/object/object.h"

// The event's id; 0 when the group of the tile or the journal refused it.
economic_event_id record_leaf_production(ECONOMIC_PRODUCTION_KIND kind, player_id producer, world_tile location,
                                         u64 source, ITEM_TYPE item, s64 count);
