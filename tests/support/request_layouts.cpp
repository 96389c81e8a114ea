#include "support/request_layouts.h"

const std::vector<RequestLayout>& request_layouts() {
    using enum RequestField;
    using enum RPC_CLIENT_ID;
    static const std::vector<RequestLayout> layouts{
        {ACCEPT_PLAYER_CONTRACT, {U64}},
        {ASK_ORDER, {TILE, U64, U8, S64, S64}},
        {BID_ORDER, {TILE, U64, U8, S64, S64}},
        {BREAK_PLAYER_CONTRACT, {U64}},
        {CANCEL_ORDER, {TILE, U64, U8, U64}},
        {CRAFT_ORDER, {U64, TILE, U8, U8, S32}},
        {DEBUG_CLEAR_WORLD, {}},
        {DEBUG_SET_WORLD_CLOCK, {F64, F64}},
        {DESUBSCRIBE_FROM_EXCHANGE, {TILE, U64}},
        {EXCHANGE_DEPOSIT, {TILE, U64, U8, S64}},
        {EXCHANGE_WITHDRAW, {TILE, U64, U8, S64}},
        {GATHER, {TILE, TILE}},
        {GET_ASK_ORDERS, {TILE, U64}},
        {GET_BID_ORDERS, {TILE, U64}},
        {GET_ECONOMY_SNAPSHOT, {}},
        {GET_EXCHANGE_ITEMS, {TILE, U64}},
        {GET_PLAYER_TIMETABLE, {}},
        {GET_TRANSACTIONS, {TILE, U64}},
        {PROPOSE_PLAYER_CONTRACT, {U64, U64, TERMS, U64}},
        {REAP_WHEATS, {TILE, TILE}},
        {REJECT_PLAYER_CONTRACT, {U64}},
        {REMOVE_CRAFT_ORDER, {U64, TILE, U64}},
        {SAVE_CAMERA_POSITION, {F32, F32}},
        {SELECT_HUNT_TARGET, {U64}},
        {SELECT_ORE, {TILE, U64}},
        {SELECT_TREE, {TILE, U64}},
        {SET_PLAYER_TIMETABLE, {TIMETABLE}},
        {SPAWN_BED, {TILE}},
        {SPAWN_ELF, {TILE}},
        {SPAWN_ENTITY, {U8, TILE}},
        {SPAWN_EXCHANGE, {TILE}},
        {SPAWN_STOCKPILE, {TILE, TILE}},
        {SPAWN_WALL, {TILE}},
        {SPAWN_WHEATS, {TILE, TILE}},
        {SPAWN_WORKSHOP, {TILE, U8}},
        {SUBSCRIBE_CHUNK, {CHUNK}},
        {SUBSCRIBE_TO_EXCHANGE, {TILE, U64}},
        {UNSUBSCRIBE_CHUNK, {CHUNK}},
    };
    return layouts;
}
