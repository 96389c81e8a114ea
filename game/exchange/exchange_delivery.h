// The goods an elf worker brings to an exchange or takes from it: the end of a deposit task, which
// puts the task's amount of the carried stack into the exchange as free goods of the task's owner,
// and of a withdrawal task, which turns the owner's reserved goods there into a stack on the ground
// beside the exchange. The worker's behaviour finds the exchange, the stack and the tile; these do
// the moves, each whole or not at all.
//
// Threads: the main thread, or a chunk-group thread under the world mutex (the exchange may stand
// in another group's chunk).
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct Exchange;

// Puts `amount` of the carried stack into the exchange for `owner`. The whole stack moves in
// (losing RESERVED); of a larger stack a new exchange stack takes the amount and the rest, no
// longer reserved, is set down on `worker_tile`. False, nothing changed, for a null exchange or
// stack, a stack of another owner or kind, an amount below 1 or above its count, or a move the
// world refuses.
bool deposit_carried_stack_at_exchange(Exchange* exchange, item_id carried, player_id owner, ITEM_TYPE kind, s64 amount,
                                       world_tile worker_tile);

// Takes `amount` of the owner's reserved goods of the kind out of the exchange onto `tile` (merging
// into the owner's stack of the kind lying there). The new stack is placed before the goods are
// consumed, so a refusal leaves the reservation whole for the task that holds it: false, nothing
// changed, for a null exchange, an amount below 1, too few reserved goods, or a tile the world
// cannot take a stack on.
bool withdraw_exchange_goods_to_world(Exchange* exchange, player_id owner, ITEM_TYPE kind, s64 amount, world_tile tile);
