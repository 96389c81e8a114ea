// The projections that keep the economy's copies current: the change consumers call them for every
// committed item, order and fill change, and the start-up restore seeds the copies through them.
// A record without an id is ignored; none of them fails.
//
// Main thread only, outside the chunk-group window.
#pragma once

#include "engine/types.h"
#include "game/economy/economy_runtime.h"

struct ItemStack;

// Mirrors the stack: a DESTROYED stack or one with a count below 1 loses its holding (absent is
// fine), any other is inserted or replaced. Null and id 0 are ignored.
void economy_project_holding(const ItemStack* stack);
// Forgets the stack's holding, when there is one; id 0 is ignored.
void economy_remove_holding(item_id stack_id);
// The restore's form: skipped for id 0, a count below 1 or DESTROYED; else inserted or replaced.
void economy_seed_holding(const EconomyHolding& holding);

// Overwrites the quote of the same (exchange, order, side) in its place, or appends it. A quote
// with order id 0 or no kind is ignored.
void economy_project_quote(const EconomyQuote& quote);
// Removes the first quote with all three equal; the ones behind it keep their order.
void economy_remove_quote(block_id exchange_id, u64 order_id, bool is_bid);

// Stores the fill under its id, replacing an earlier copy; id 0 is ignored, and so, once accounting
// runs, is a fill of a day before the open day.
void economy_project_transaction(block_id exchange_id, const Transaction& transaction);
