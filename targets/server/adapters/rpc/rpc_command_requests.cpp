#include "targets/server/adapters/rpc/rpc_command_requests.h"

#include <algorithm>
#include <span>

#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/economy/player_contract_command.h"
#include "game/exchange/exchange_command.h"
#include "game/production/craft_order.h"
#include "game/production/workshop_type.h"
#include "game/simulation/area_harvest_commands.h"
#include "game/simulation/construction_commands.h"
#include "game/simulation/craft_order_commands.h"
#include "game/simulation/entity_spawn_command.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/stockpile_commands.h"
#include "game/simulation/target_commands.h"
#include "targets/server/adapters/network/client_lines.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/network/server_context.h"

namespace {

// The sender of the request being handled.
player_id acting_player() {
    return server_context().network_client.id;
}

// Every command built here has a kind, so the queue takes it; its answer is not needed.
void queue_command(const AuthoritativeGameCommand& command) {
    enqueue_authoritative_game_command(acting_player(), command);
}

// A command is queued whatever it names, so its line is said once per interval for the sender's
// address, standing for the commands of its kind queued since: the count when it is due, else 0.
s64 queued_line_due(RPC_CLIENT_ID request) {
    return client_line_due(server_context().network_client.peer, request, 0, monotonic_seconds());
}

std::string sender_address() {
    return peer_address_text(server_context().network_client.peer);
}

}  // namespace

void handle_rpc_spawn_bed(world_tile tile) {
    queue_command(make_place_bed_command(tile));
    if (const s64 times = queued_line_due(RPC_CLIENT_ID::SPAWN_BED)) {
        log_info("[Server SpawnBed] authenticated and queued: owner=%, tile=%; % queued from % since the last line",
                 acting_player(), tile, times, sender_address());
    }
}

void handle_rpc_spawn_workshop(world_tile tile, u8 workshop_type) {
    WORKSHOP_TYPE type = static_cast<WORKSHOP_TYPE>(workshop_type);
    queue_command(make_place_workshop_command(tile, type));
    if (const s64 times = queued_line_due(RPC_CLIENT_ID::SPAWN_WORKSHOP)) {
        log_info(
            "[Server SpawnWorkshop] authenticated and queued: owner=%, tile=%, type=%; % queued from % since the last "
            "line",
            acting_player(), tile, type, times, sender_address());
    }
}

void handle_rpc_spawn_wall(world_tile tile) {
    queue_command(make_place_wall_command(tile));
    if (const s64 times = queued_line_due(RPC_CLIENT_ID::SPAWN_WALL)) {
        log_info("[Server SpawnWall] authenticated and queued: owner=%, tile=%; % queued from % since the last line",
                 acting_player(), tile, times, sender_address());
    }
}

void handle_rpc_spawn_exchange(world_tile tile) {
    queue_command(make_place_exchange_command(tile));
    if (const s64 times = queued_line_due(RPC_CLIENT_ID::SPAWN_EXCHANGE)) {
        log_info(
            "[Server SpawnExchange] authenticated and queued: owner=%, tile=%; % queued from % since the last line",
            acting_player(), tile, times, sender_address());
    }
}

void handle_rpc_spawn_wheats(world_tile start, world_tile end) {
    queue_command(make_sow_wheat_area_command(start, end));
    if (const s64 times = queued_line_due(RPC_CLIENT_ID::SPAWN_WHEATS)) {
        log_info(
            "[Server SpawnWheats] authenticated and queued: owner=%, start=%, end=%; % queued from % since the last "
            "line",
            acting_player(), start, end, times, sender_address());
    }
}

void handle_rpc_gather(world_tile start, world_tile end) {
    queue_command(make_gather_berry_area_command(start, end));
    if (const s64 times = queued_line_due(RPC_CLIENT_ID::GATHER)) {
        log_info(TASKS, "GATHER_BERRY_AREA queued: player=% start=% end=%; % queued from % since the last line",
                 acting_player(), start, end, times, sender_address());
    }
}

void handle_rpc_select_ore(world_tile tile, u64 block_id) {
    queue_command(make_mine_ore_target_command(tile, ::block_id{block_id}));
    if (const s64 times = queued_line_due(RPC_CLIENT_ID::SELECT_ORE)) {
        log_info(TASKS, "MINE_ORE_TARGET queued: player=% ore=% pos=%; % queued from % since the last line",
                 acting_player(), block_id, tile, times, sender_address());
    }
}

void handle_rpc_reap_wheats(world_tile start, world_tile end) {
    queue_command(make_reap_wheat_area_command(start, end));
    if (const s64 times = queued_line_due(RPC_CLIENT_ID::REAP_WHEATS)) {
        log_info(TASKS, "REAP_WHEAT_AREA queued: player=% start=% end=%; % queued from % since the last line",
                 acting_player(), start, end, times, sender_address());
    }
}

void handle_rpc_select_tree(world_tile tile, u64 block_id) {
    queue_command(make_cut_tree_target_command(tile, ::block_id{block_id}));
    if (const s64 times = queued_line_due(RPC_CLIENT_ID::SELECT_TREE)) {
        log_info(TASKS, "CUT_TREE_TARGET queued: player=% tree=% pos=%; % queued from % since the last line",
                 acting_player(), block_id, tile, times, sender_address());
    }
}

void handle_rpc_select_hunt_target(u64 target_id) {
    queue_command(make_hunt_target_command(entity_id{target_id}));
    if (const s64 times = queued_line_due(RPC_CLIENT_ID::SELECT_HUNT_TARGET)) {
        log_info(TASKS, "HUNT_TARGET queued: player=% target=%; % queued from % since the last line", acting_player(),
                 target_id, times, sender_address());
    }
}

void handle_rpc_spawn_stockpile(world_tile start, world_tile end) {
    queue_command(make_create_stockpile_command(start, end));
}

void handle_rpc_craft_order(u64 workshop_id, world_tile workshop_tile, u8 craft_order_type, ITEM_TYPE item_type,
                            s32 amount) {
    queue_command(make_add_craft_order_command(workshop_tile, block_id{workshop_id},
                                               static_cast<CRAFT_ORDER_TYPE>(craft_order_type), item_type, amount));
}

void handle_rpc_remove_craft_order(u64 workshop_id, world_tile workshop_tile, u64 craft_order_id) {
    queue_command(make_cancel_craft_order_command(workshop_tile, block_id{workshop_id}, craftorder_id{craft_order_id}));
}

void handle_rpc_propose_player_contract(u64 liege_id, u64 vassal_id, std::vector<PlayerContractTerm> terms,
                                        u64 supersedes_contract_id) {
    queue_command(make_propose_player_contract_command(player_id{liege_id}, player_id{vassal_id}, terms,
                                                       player_contract_id{supersedes_contract_id}));
}

void handle_rpc_accept_player_contract(u64 contract_id) {
    queue_command(make_accept_player_contract_command(player_contract_id{contract_id}));
}

void handle_rpc_reject_player_contract(u64 contract_id) {
    queue_command(make_reject_player_contract_command(player_contract_id{contract_id}));
}

void handle_rpc_break_player_contract(u64 contract_id) {
    queue_command(make_break_player_contract_command(player_contract_id{contract_id}));
}

void handle_rpc_exchange_deposit(world_tile exchange_tile, u64 exchange_id, u8 item_type, s64 amount) {
    queue_command(
        make_exchange_deposit_command(exchange_tile, block_id{exchange_id}, item_type_from_value(item_type), amount));
}

void handle_rpc_exchange_withdraw(world_tile exchange_tile, u64 exchange_id, u8 item_type, s64 amount) {
    queue_command(
        make_exchange_withdraw_command(exchange_tile, block_id{exchange_id}, item_type_from_value(item_type), amount));
}

void handle_rpc_bid_order(world_tile exchange_tile, u64 exchange_id, u8 item_type, s64 price, s64 volume) {
    queue_command(
        make_bid_order_command(exchange_tile, block_id{exchange_id}, item_type_from_value(item_type), price, volume));
}

void handle_rpc_ask_order(world_tile exchange_tile, u64 exchange_id, u8 item_type, s64 price, s64 volume) {
    queue_command(
        make_ask_order_command(exchange_tile, block_id{exchange_id}, item_type_from_value(item_type), price, volume));
}

void handle_rpc_cancel_order(world_tile exchange_tile, u64 exchange_id, u8 order_type, u64 order_id) {
    queue_command(
        make_cancel_order_command(exchange_tile, block_id{exchange_id}, static_cast<ORDER_TYPE>(order_type), order_id));
}

void handle_rpc_spawn_entity(u8 entity_type, world_tile tile) {
    queue_command(make_spawn_entity_command(static_cast<ENTITY_TYPE>(entity_type), tile));
}

void handle_rpc_set_player_timetable(PlayerTimetable timetable) {
    queue_command(make_set_player_timetable_command(timetable));
}
