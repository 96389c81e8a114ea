// The exchange asset ledger: what a player holds at an exchange, and the operations that count,
// reserve, release, consume and credit it. A holding is not a balance: it is the set of ordinary
// item stacks in the exchange's slots whose `owner_id` is the player, each free or RESERVED
// (promised to a resting order or a pending withdrawal); a consumed stack stays in its slot marked
// DESTROYED until the change consumers remove it, and no count sees it any more. Gold, the
// currency of bids, is held the same way.
//
// None of these checks the item kind or who the owner is: the callers do. Every operation is whole:
// a refusal (false) leaves every stack, slot and journal as it was. Each one that succeeds journals
// the stacks it touched and one EXCHANGE_ASSETS change of the owner (crediting 0 records nothing).
//
// An operation costs the owner's stacks it touches, not the exchange's slots: the ledger keeps an
// index of each holding (game/exchange/exchange_asset_index.h), follows slots that others add or
// remove, and checks every stack it touches. Code outside the ledger may add and remove exchange
// slots but must not change the count or state of a stack an exchange holds.
//
// Threads: the main thread (exchange commands, matching, cancellation, deposits and withdrawals)
// and a chunk-group thread carrying out an exchange task under the world mutex. Stacks are named by
// id across calls: adding a split-off stack may move every stack of the exchange's pool.
#pragma once

#include "engine/types.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct Exchange;

// True exactly for the eight tradeable kinds, in this order: BERRY, ITEMBED, ITEMWHEAT, LOG,
// IRONOREITEM, RAWMEAT, BREAD, FLOUR. GOLD, AXE, PICKAXE and NONE are not tradeable.
bool is_exchange_item_type(ITEM_TYPE item_type);

// The sum of the counts of the owner's live stacks of the kind whose RESERVED bit equals
// `reserved`; 0 for a null exchange. A sum past the s64 range answers the largest s64.
s64 exchange_asset_amount(const Exchange* exchange, player_id owner, ITEM_TYPE item_type, bool reserved);

// Turns `amount` free units into reserved ones: whole free stacks in slot order, and at most one
// split where the amount runs out (the free rest keeps the old id; the reserved part is a new
// stack in a new slot). Refused for a null exchange, an amount below 1, or too few free units.
bool reserve_exchange_asset(Exchange* exchange, player_id owner, ITEM_TYPE item_type, s64 amount);
// The mirror image: reserved units become free. An amount of 0 succeeds and records only the
// EXCHANGE_ASSETS change. Refused for a null exchange, a negative amount, or too few reserved units.
bool release_exchange_asset(Exchange* exchange, player_id owner, ITEM_TYPE item_type, s64 amount);
// Removes reserved units: a stack used up whole is marked DESTROYED (count and RESERVED kept), the
// last one touched loses only what is needed. An amount of 0 succeeds. Refused as release is.
bool consume_reserved_exchange_asset(Exchange* exchange, player_id owner, ITEM_TYPE item_type, s64 amount);
// Adds free units to the owner's first free stack of the kind, or to a new stack when there is
// none or the first one's count cannot take the amount. An amount of 0 succeeds and records
// nothing. Refused for a null exchange, a negative amount, or a new stack that cannot be attached
// (the exchange's chunk is not in an active group).
bool credit_exchange_asset(Exchange* exchange, player_id owner, ITEM_TYPE item_type, s64 amount);
// Whether `credit_exchange_asset` with these arguments would succeed; changes nothing. Lets a fill
// check every step before it changes anything.
bool exchange_asset_can_credit(const Exchange* exchange, player_id owner, ITEM_TYPE item_type, s64 amount);
