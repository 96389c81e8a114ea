// AuthoritativeGameCommand: one world-changing request of a player, as the simulation host queues
// and executes it; QueuedGameCommand: a command with the acting player beside it;
// AuthoritativeCommandResult: what the executor of a command answers, with its error.
//
// A command carries one payload member per kind. A command built for one kind reads as zero in
// every member but its own: the constructors start from an all-zero record. Main thread only: the
// commands are queued and executed in the process phase, while the chunk groups wait.
#pragma once

#include <array>

#include <boost/describe/enum.hpp>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/economy/player_contract.h"
#include "game/exchange/exchange_action_result.h"
#include "game/object/ids.h"
#include "game/object/object.h"
#include "game/production/craft_order.h"
#include "game/production/workshop_type.h"
#include "game/simulation/player_timetable.h"

enum class AuthoritativeGameCommandKind : u8 {
    NONE = 0,  // refused by the queue
    PLACE_BED = 1,
    PLACE_WORKSHOP = 2,
    PLACE_WALL = 3,
    PLACE_EXCHANGE = 4,
    SOW_WHEAT_AREA = 5,
    GATHER_BERRY_AREA = 6,
    MINE_ORE_TARGET = 7,
    REAP_WHEAT_AREA = 8,
    CUT_TREE_TARGET = 9,
    HUNT_TARGET = 10,
    CREATE_STOCKPILE = 11,
    ADD_CRAFT_ORDER = 12,
    CANCEL_CRAFT_ORDER = 13,
    PROPOSE_PLAYER_CONTRACT = 14,
    ACCEPT_PLAYER_CONTRACT = 15,
    REJECT_PLAYER_CONTRACT = 16,
    BREAK_PLAYER_CONTRACT = 17,
    EXCHANGE_DEPOSIT = 18,
    EXCHANGE_WITHDRAW = 19,
    BID_ORDER = 20,
    ASK_ORDER = 21,
    CANCEL_ORDER = 22,
    SPAWN_ENTITY = 23,
    SET_PLAYER_TIMETABLE = 24,
};
BOOST_DESCRIBE_ENUM(AuthoritativeGameCommandKind, NONE, PLACE_BED, PLACE_WORKSHOP, PLACE_WALL, PLACE_EXCHANGE,
                    SOW_WHEAT_AREA, GATHER_BERRY_AREA, MINE_ORE_TARGET, REAP_WHEAT_AREA, CUT_TREE_TARGET, HUNT_TARGET,
                    CREATE_STOCKPILE, ADD_CRAFT_ORDER, CANCEL_CRAFT_ORDER, PROPOSE_PLAYER_CONTRACT,
                    ACCEPT_PLAYER_CONTRACT, REJECT_PLAYER_CONTRACT, BREAK_PLAYER_CONTRACT, EXCHANGE_DEPOSIT,
                    EXCHANGE_WITHDRAW, BID_ORDER, ASK_ORDER, CANCEL_ORDER, SPAWN_ENTITY, SET_PLAYER_TIMETABLE)

enum class AuthoritativeCommandError : u8 {
    NONE = 0,
    INVALID_COMMAND = 1,
    INVALID_ACTOR = 2,
    INVALID_WORKSHOP_TYPE = 3,
    MISSING_PLAYER = 4,
    MISSING_TASK_MANAGER = 5,
    MISSING_CHUNK = 6,
    CHUNK_NOT_READY = 7,
    POSITION_OCCUPIED = 8,
    BLOCK_SPAWN_FAILED = 9,
    BLOCK_LOOKUP_FAILED = 10,
    BUILD_TASK_CREATION_FAILED = 11,
    HAUL_TASK_CREATION_FAILED = 12,
    INVALID_AREA = 13,
    NO_VALID_TARGETS = 14,
    SOW_TASK_CREATION_FAILED = 15,
    GATHER_TASK_CREATION_FAILED = 16,
    INVALID_RESOURCE_TARGET = 17,
    TARGET_ALREADY_ASSIGNED = 18,
    PERSISTENCE_FAILED = 19,
    MINE_TASK_CREATION_FAILED = 20,
    REAP_TASK_CREATION_FAILED = 21,
    WOODCUT_TASK_CREATION_FAILED = 22,
    HUNT_TASK_CREATION_FAILED = 23,
    STOCKPILE_CREATION_FAILED = 24,
    INVALID_CRAFT_ORDER = 25,
    WORKSHOP_NOT_OWNED = 26,
    CRAFT_ORDER_NOT_FOUND = 27,
    CRAFT_TASK_CREATION_FAILED = 28,
    ENTITY_SPAWN_FAILED = 29,
    INVALID_PLAYER_CONTRACT = 30,
    INVALID_TIMETABLE = 31,
    EXCHANGE_ACTION_REJECTED = 32,
    ROLLBACK_FAILED = 33,
    PLAYER_LIMIT_REACHED = 34,  // the player already keeps as much of it as one player may
};
BOOST_DESCRIBE_ENUM(AuthoritativeCommandError, NONE, INVALID_COMMAND, INVALID_ACTOR, INVALID_WORKSHOP_TYPE,
                    MISSING_PLAYER, MISSING_TASK_MANAGER, MISSING_CHUNK, CHUNK_NOT_READY, POSITION_OCCUPIED,
                    BLOCK_SPAWN_FAILED, BLOCK_LOOKUP_FAILED, BUILD_TASK_CREATION_FAILED, HAUL_TASK_CREATION_FAILED,
                    INVALID_AREA, NO_VALID_TARGETS, SOW_TASK_CREATION_FAILED, GATHER_TASK_CREATION_FAILED,
                    INVALID_RESOURCE_TARGET, TARGET_ALREADY_ASSIGNED, PERSISTENCE_FAILED, MINE_TASK_CREATION_FAILED,
                    REAP_TASK_CREATION_FAILED, WOODCUT_TASK_CREATION_FAILED, HUNT_TASK_CREATION_FAILED,
                    STOCKPILE_CREATION_FAILED, INVALID_CRAFT_ORDER, WORKSHOP_NOT_OWNED, CRAFT_ORDER_NOT_FOUND,
                    CRAFT_TASK_CREATION_FAILED, ENTITY_SPAWN_FAILED, INVALID_PLAYER_CONTRACT, INVALID_TIMETABLE,
                    EXCHANGE_ACTION_REJECTED, ROLLBACK_FAILED, PLAYER_LIMIT_REACHED)

// The payloads, in kind order. Tiles are world tiles; ids are the ids of the named objects.
struct PlaceTilePayload {
    world_tile tile{};
};
struct PlaceWorkshopPayload {
    world_tile tile{};
    WORKSHOP_TYPE workshop_type{};
};
// Two corner tiles, in either order.
struct AreaPayload {
    world_tile start{};
    world_tile end{};
};
struct BlockTargetPayload {
    world_tile tile{};
    block_id target_id{};
};
struct HuntTargetPayload {
    entity_id target_id{};
};
struct AddCraftOrderPayload {
    world_tile workshop_tile{};
    block_id workshop_id{};
    CRAFT_ORDER_TYPE order_type{};
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s32 amount = 0;
};
struct CancelCraftOrderPayload {
    world_tile workshop_tile{};
    block_id workshop_id{};
    craftorder_id craft_order_id{};
};
struct ProposePlayerContractPayload {
    player_id liege_id{};
    player_id vassal_id{};
    player_contract_id supersedes_contract_id{};  // 0 for none
    s64 term_count = 0;                           // at most 16 from the constructor; clamped again when run
    std::array<PlayerContractTerm, player_contract_term_limit> terms{};
};
struct PlayerContractPayload {
    player_contract_id contract_id{};
};
// Deposit and withdrawal. `item_type` is whatever kind the request named; the operation refuses
// the ones it does not take.
struct ExchangeAmountPayload {
    world_tile exchange_tile{};
    block_id exchange_id{};
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s64 amount = 0;
};
struct ExchangeOrderPayload {
    world_tile exchange_tile{};
    block_id exchange_id{};
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s64 price = 0;
    s64 volume = 0;
};
struct CancelOrderPayload {
    world_tile exchange_tile{};
    block_id exchange_id{};
    ORDER_TYPE order_kind = ORDER_TYPE::NONE;
    u64 order_id = 0;
};
struct SpawnEntityPayload {
    ENTITY_TYPE entity_type = ENTITY_TYPE::NONE;
    world_tile tile{};
};
struct SetPlayerTimetablePayload {
    PlayerTimetable timetable{};
};

struct AuthoritativeGameCommand {
    AuthoritativeGameCommandKind kind = AuthoritativeGameCommandKind::NONE;
    PlaceTilePayload place_bed{};
    PlaceWorkshopPayload place_workshop{};
    PlaceTilePayload place_wall{};
    PlaceTilePayload place_exchange{};
    AreaPayload sow_wheat_area{};
    AreaPayload gather_berry_area{};
    BlockTargetPayload mine_ore_target{};
    AreaPayload reap_wheat_area{};
    BlockTargetPayload cut_tree_target{};
    HuntTargetPayload hunt_target{};
    AreaPayload create_stockpile{};
    AddCraftOrderPayload add_craft_order{};
    CancelCraftOrderPayload cancel_craft_order{};
    ProposePlayerContractPayload propose_player_contract{};
    PlayerContractPayload accept_player_contract{};
    PlayerContractPayload reject_player_contract{};
    PlayerContractPayload break_player_contract{};
    ExchangeAmountPayload exchange_deposit{};
    ExchangeAmountPayload exchange_withdraw{};
    ExchangeOrderPayload bid_order{};
    ExchangeOrderPayload ask_order{};
    CancelOrderPayload cancel_order{};
    SpawnEntityPayload spawn_entity{};
    SetPlayerTimetablePayload set_player_timetable{};
};

// The acting player (0 is queued like any other id and refused by the executors) and the command.
struct QueuedGameCommand {
    ::player_id player_id{};
    AuthoritativeGameCommand command{};
};

struct AuthoritativeCommandResult {
    bool accepted = false;
    AuthoritativeGameCommandKind kind = AuthoritativeGameCommandKind::NONE;
    ::player_id player_id{};
    u64 subject_id = 0;  // the main object created or acted on; 0 when refused unless the executor says
    u64 count = 0;       // objects created or changed; 0 when refused
    EXCHANGE_ACTION_RESULT exchange_result = EXCHANGE_ACTION_RESULT::OK;  // OK (0) but for exchange commands
    AuthoritativeCommandError error = AuthoritativeCommandError::NONE;

    friend constexpr bool operator==(const AuthoritativeCommandResult&, const AuthoritativeCommandResult&) = default;
};

// The refusal of an entry: nothing accepted, nothing counted, no subject.
constexpr AuthoritativeCommandResult make_authoritative_command_result(const QueuedGameCommand& entry,
                                                                       AuthoritativeCommandError error) {
    AuthoritativeCommandResult result;
    result.kind = entry.command.kind;
    result.player_id = entry.player_id;
    result.error = error;
    return result;
}

// The outcome of an executor that answers with a subject whether or not it took effect: accepted
// with count 1 and error NONE, or refused with count 0 and `refusal`.
constexpr AuthoritativeCommandResult make_authoritative_command_outcome(const QueuedGameCommand& entry, bool accepted,
                                                                        u64 subject_id,
                                                                        AuthoritativeCommandError refusal) {
    AuthoritativeCommandResult result =
        make_authoritative_command_result(entry, accepted ? AuthoritativeCommandError::NONE : refusal);
    result.accepted = accepted;
    result.subject_id = subject_id;
    result.count = accepted ? 1 : 0;
    return result;
}

// Kinds 14 to 17 and 18 to 22.
constexpr bool is_player_contract_command_kind(AuthoritativeGameCommandKind kind) {
    return static_cast<u8>(to_underlying(kind) - 14) < 4;
}
constexpr bool is_exchange_command_kind(AuthoritativeGameCommandKind kind) {
    return static_cast<u8>(to_underlying(kind) - 18) < 5;
}
