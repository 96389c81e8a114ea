// The craft order commands: a player adds an order to one of its built workshops, or removes one,
// cancelling the craft tree already working on it. Adding makes no task: the craft scheduling of
// the same frame turns waiting orders into craft trees.
//
// Main thread only, in the command phase, while the chunk groups wait.
#pragma once

#include "game/simulation/authoritative_game_command.h"

// A workshop holds at most this many orders; one more is refused with INVALID_CRAFT_ORDER.
inline constexpr std::size_t workshop_craft_order_limit = 4096;

AuthoritativeGameCommand make_add_craft_order_command(world_tile workshop_tile, block_id workshop_id,
                                                      CRAFT_ORDER_TYPE order_type, ITEM_TYPE item_type, s32 amount);
AuthoritativeGameCommand make_cancel_craft_order_command(world_tile workshop_tile, block_id workshop_id,
                                                         craftorder_id order);

// A new order in state NONE with the next craft-order id, counted live.
CraftOrder make_craft_order(CRAFT_ORDER_TYPE type, ITEM_TYPE item_type, s32 amount);

AuthoritativeCommandResult execute_authoritative_add_craft_order(const QueuedGameCommand& entry);
AuthoritativeCommandResult execute_authoritative_cancel_craft_order(const QueuedGameCommand& entry);
