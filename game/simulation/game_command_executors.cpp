#include "game/simulation/game_command_executors.h"

#include "engine/assert.h"
#include "game/simulation/area_harvest_commands.h"
#include "game/simulation/construction_commands.h"
#include "game/simulation/craft_order_commands.h"
#include "game/simulation/entity_spawn_command.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/stockpile_commands.h"
#include "game/simulation/target_commands.h"

AuthoritativeCommandError find_command_player(const QueuedGameCommand& entry, Player*& player) {
    player = nullptr;
    if (entry.player_id == player_id{}) {
        return AuthoritativeCommandError::INVALID_ACTOR;
    }
    Player* found = get_player(entry.player_id);
    if (found == nullptr) {
        return AuthoritativeCommandError::MISSING_PLAYER;
    }
    if (found->task_manager == nullptr) {
        return AuthoritativeCommandError::MISSING_TASK_MANAGER;
    }
    player = found;
    return AuthoritativeCommandError::NONE;
}

AuthoritativeCommandResult execute_world_game_command(const QueuedGameCommand& entry) {
    switch (entry.command.kind) {
        case AuthoritativeGameCommandKind::PLACE_BED:
            return execute_authoritative_place_bed(entry);
        case AuthoritativeGameCommandKind::PLACE_WORKSHOP:
            return execute_authoritative_place_workshop(entry);
        case AuthoritativeGameCommandKind::PLACE_WALL:
            return execute_authoritative_place_wall(entry);
        case AuthoritativeGameCommandKind::PLACE_EXCHANGE:
            return execute_authoritative_place_exchange(entry);
        case AuthoritativeGameCommandKind::SOW_WHEAT_AREA:
            return execute_authoritative_sow_wheat_area(entry);
        case AuthoritativeGameCommandKind::GATHER_BERRY_AREA:
            return execute_authoritative_gather_berry_area(entry);
        case AuthoritativeGameCommandKind::REAP_WHEAT_AREA:
            return execute_authoritative_reap_wheat_area(entry);
        case AuthoritativeGameCommandKind::MINE_ORE_TARGET:
            return execute_authoritative_mine_ore_target(entry);
        case AuthoritativeGameCommandKind::HUNT_TARGET:
            return execute_authoritative_hunt_target(entry);
        case AuthoritativeGameCommandKind::SPAWN_ENTITY:
            return execute_authoritative_spawn_entity(entry);
        case AuthoritativeGameCommandKind::CUT_TREE_TARGET:
            return execute_authoritative_cut_tree_target(entry);
        case AuthoritativeGameCommandKind::CREATE_STOCKPILE:
            return execute_authoritative_create_stockpile(entry);
        case AuthoritativeGameCommandKind::ADD_CRAFT_ORDER:
            return execute_authoritative_add_craft_order(entry);
        case AuthoritativeGameCommandKind::CANCEL_CRAFT_ORDER:
            return execute_authoritative_cancel_craft_order(entry);
        default:
            break;
    }
    // The queue hands this executor the kinds above and no other.
    ASSERT(false, "no world command executor for kind %", to_underlying(entry.command.kind));
    return make_authoritative_command_result(entry, AuthoritativeCommandError::INVALID_COMMAND);
}
