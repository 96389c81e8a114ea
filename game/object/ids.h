// The identifiers of the game's objects: one distinct u64 type per kind, so an entity id never
// passes where a block id is wanted. Zero means none. Values; any thread may use them.
//
// Ids are handed out by counters that start at 1 and are raised past every stored id; the blocks
// and entities that world generation creates carry deterministic ids with bit 62 set.
#pragma once

#include "engine/distinct.h"
#include "engine/types.h"

struct block_id : Distinct<block_id, u64> {
    using Distinct::Distinct;
};
struct entity_id : Distinct<entity_id, u64> {
    using Distinct::Distinct;
};
struct item_id : Distinct<item_id, u64> {
    using Distinct::Distinct;
};
struct task_id : Distinct<task_id, u64> {
    using Distinct::Distinct;
};
struct player_id : Distinct<player_id, u64> {
    using Distinct::Distinct;
};
struct stockpile_id : Distinct<stockpile_id, u64> {
    using Distinct::Distinct;
};
struct craftorder_id : Distinct<craftorder_id, u64> {
    using Distinct::Distinct;
};
struct transaction_id : Distinct<transaction_id, u64> {
    using Distinct::Distinct;
};
// One of the eight simulation groups, 1 to 8; an item pool's id is its chunk group's id.
struct chunk_group_id : Distinct<chunk_group_id, u64> {
    using Distinct::Distinct;
};
// Bid and ask ids come from separate counters, so a bid and an ask may share a number.
struct bid_order_id : Distinct<bid_order_id, u64> {
    using Distinct::Distinct;
};
struct ask_order_id : Distinct<ask_order_id, u64> {
    using Distinct::Distinct;
};
struct player_contract_id : Distinct<player_contract_id, u64> {
    using Distinct::Distinct;
};
