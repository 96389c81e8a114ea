// Order cancellation: a player takes an own resting order out of its book, and what it held in
// reserve goes back to the player's free assets at that exchange. Like a fill, a cancel only marks
// the order removed; the record stays in the exchange's table, found by id, until persistence has
// dealt with its DESTROY change and frees it here. Main thread only.
#pragma once

#include "engine/types.h"
#include "game/exchange/exchange_action_result.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct AskOrder;
struct BidOrder;
struct Exchange;

// INVALID_REQUEST, nothing changed, for a null exchange, an unknown player, an order type other
// than BIDORDER or ASKORDER, an id with no order, an order already removed, or an order of another
// player; otherwise the order is cancelled and the answer is OK.
EXCHANGE_ACTION_RESULT exchange_cancel_order(Exchange* exchange, player_id player, ORDER_TYPE order_type, u64 order_id);

// Releases what the resting order still holds (a bid price x volume gold, an ask volume units),
// takes it out of its level (freeing the level, wherever it stands in its heap, when it was the
// last order), marks it removed and journals its DESTROY. It keeps its open volume.
void cancel_bid_order(Exchange& exchange, BidOrder& bid);
void cancel_ask_order(Exchange& exchange, AskOrder& ask);

// Frees a removed order: out of the exchange's table, so a later lookup finds nothing. False,
// nothing freed, for a null exchange, id 0, another order type, an id with no order, or an order
// still resting.
bool remove_projected_exchange_order(Exchange* exchange, ORDER_TYPE order_type, u64 order_id);
