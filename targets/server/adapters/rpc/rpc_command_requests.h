// The command requests: each world-changing client request becomes exactly one game command on the
// simulation host's queue, with the sender (`network_client.id`) as the acting player. The handlers
// check nothing and change nothing of the world: the command's executor judges the values as the
// client sent them, later in the same process phase.
//
// Main thread only, called by the RPC dispatcher while `network_client` is set.
#pragma once

#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/economy/player_contract.h"
#include "game/object/object.h"
#include "game/simulation/player_timetable.h"

void handle_rpc_spawn_bed(world_tile tile);
void handle_rpc_spawn_workshop(world_tile tile, u8 workshop_type);
void handle_rpc_spawn_wall(world_tile tile);
void handle_rpc_spawn_exchange(world_tile tile);
void handle_rpc_spawn_wheats(world_tile start, world_tile end);
void handle_rpc_gather(world_tile start, world_tile end);
void handle_rpc_select_ore(world_tile tile, u64 block_id);
void handle_rpc_reap_wheats(world_tile start, world_tile end);
void handle_rpc_select_tree(world_tile tile, u64 block_id);
void handle_rpc_select_hunt_target(u64 target_id);
void handle_rpc_spawn_stockpile(world_tile start, world_tile end);
// `item_type` is already the item kind: the dispatcher maps the byte (NONE for one outside 1 to 11).
void handle_rpc_craft_order(u64 workshop_id, world_tile workshop_tile, u8 craft_order_type, ITEM_TYPE item_type,
                            s32 amount);
void handle_rpc_remove_craft_order(u64 workshop_id, world_tile workshop_tile, u64 craft_order_id);
// The command carries at most the first 16 terms.
void handle_rpc_propose_player_contract(u64 liege_id, u64 vassal_id, std::vector<PlayerContractTerm> terms,
                                        u64 supersedes_contract_id);
void handle_rpc_accept_player_contract(u64 contract_id);
void handle_rpc_reject_player_contract(u64 contract_id);
void handle_rpc_break_player_contract(u64 contract_id);
// The four exchange item requests map their `item_type` byte to the item kind themselves.
void handle_rpc_exchange_deposit(world_tile exchange_tile, u64 exchange_id, u8 item_type, s64 amount);
void handle_rpc_exchange_withdraw(world_tile exchange_tile, u64 exchange_id, u8 item_type, s64 amount);
void handle_rpc_bid_order(world_tile exchange_tile, u64 exchange_id, u8 item_type, s64 price, s64 volume);
void handle_rpc_ask_order(world_tile exchange_tile, u64 exchange_id, u8 item_type, s64 price, s64 volume);
void handle_rpc_cancel_order(world_tile exchange_tile, u64 exchange_id, u8 order_type, u64 order_id);
void handle_rpc_spawn_entity(u8 entity_type, world_tile tile);
void handle_rpc_set_player_timetable(PlayerTimetable timetable);
