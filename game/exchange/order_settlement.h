// Settlement of one fill: the buyer pays from the gold its bid holds in reserve, the seller gives
// the reserved units of its ask, and each is credited what the trade gives it. Main thread only,
// with the order books.
#pragma once

#include "engine/types.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct Exchange;

// Settles `units` of `item_type` traded at `trade_price` between a bid of `buyer` at
// `limit_price` and an ask of `seller`: consumes limit x units of the buyer's reserved gold and
// `units` of the seller's reserved items, credits trade x units gold to the seller, the refund
// (limit - trade) x units gold and the units to the buyer. Every step is checked before the first
// one is taken, so a fill is settled wholly or not at all: false, nothing changed, for a null
// exchange, units below 1, a trade price outside 1..limit, a product past s64, too little
// reserved on either side, or a credit that could not be made. Buyer and seller may be one player.
bool settle_exchange_fill(Exchange* exchange, ITEM_TYPE item_type, player_id buyer, player_id seller, s64 limit_price,
                          s64 trade_price, s64 units);
