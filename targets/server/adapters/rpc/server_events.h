// Server events: the fifteen messages the server sends to clients on its own account (query
// replies, command results, snapshots, a player logging in or out, the world clock, a chunk being
// ready). Each is the RPC_EVENT type byte, its u16 `RPC_SERVER_ID`, then its arguments in the order
// below, each in its wire form (counted arrays, record layouts, raw contract images).
//
// Every event has the same family of four: `pack_rpc_X` builds the message; `send_rpc_X` sends it
// reliably to one peer (a null peer gets nothing); `send_rpc_X_to_chunk` to every logged-in
// subscriber of a chunk; `broadcast_rpc_X` as one shared packet to every logged-in player with a
// session. None reports a failure: packing cannot fail and an unsent message is not retried.
//
// Main thread only. The server never reads an event.
#pragma once

#include <span>

#include <boost/describe/enum.hpp>

#include "engine/packet/packet.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

struct AskOrder;
struct BidOrder;
struct EconomySnapshot;
struct ItemSlot;
struct ItemStack;
struct PlayerContract;
struct PlayerTimetableSnapshot;
struct Transaction;
enum class EXCHANGE_ACTION_RESULT : u8;
enum class PLAYER_TIMETABLE_UPDATE_RESULT : u8;
typedef struct _ENetPeer ENetPeer;

enum class RPC_SERVER_ID : u16 {
    NONE = 0,  // never sent
    ASK_ORDERS_SNAPSHOT = 1,
    BID_ORDERS_SNAPSHOT = 2,
    CAMERA_POSITION_SNAPSHOT = 3,
    CHUNK_READY = 4,
    ECONOMY_SNAPSHOT = 5,
    EXCHANGE_ACTION_RESULT = 6,
    EXCHANGE_ITEMS_SNAPSHOT = 7,
    PLAYER_CONTRACT_SNAPSHOT = 8,
    PLAYER_CONTRACT_UPSERT = 9,
    PLAYER_LOGIN = 10,
    PLAYER_LOGOUT = 11,
    PLAYER_TIMETABLE_SNAPSHOT = 12,
    PLAYER_TIMETABLE_UPDATE_RESULT = 13,
    TRANSACTIONS_SNAPSHOT = 14,
    WORLD_CLOCK_SNAPSHOT = 15,
};
BOOST_DESCRIBE_ENUM(RPC_SERVER_ID, NONE, ASK_ORDERS_SNAPSHOT, BID_ORDERS_SNAPSHOT, CAMERA_POSITION_SNAPSHOT,
                    CHUNK_READY, ECONOMY_SNAPSHOT, EXCHANGE_ACTION_RESULT, EXCHANGE_ITEMS_SNAPSHOT,
                    PLAYER_CONTRACT_SNAPSHOT, PLAYER_CONTRACT_UPSERT, PLAYER_LOGIN, PLAYER_LOGOUT,
                    PLAYER_TIMETABLE_SNAPSHOT, PLAYER_TIMETABLE_UPDATE_RESULT, TRANSACTIONS_SNAPSHOT,
                    WORLD_CLOCK_SNAPSHOT)

// The exchange's world tile and block id; in a query reply, those the request named.
// ASK_ORDERS_SNAPSHOT: the exchange and its resting ask orders.
Packet pack_rpc_ask_orders_snapshot(world_tile exchange_tile, block_id exchange_id, std::span<const AskOrder> orders);
void send_rpc_ask_orders_snapshot(ENetPeer* peer, world_tile exchange_tile, block_id exchange_id,
                                  std::span<const AskOrder> orders);
void send_rpc_ask_orders_snapshot_to_chunk(chunk_key key, world_tile exchange_tile, block_id exchange_id,
                                           std::span<const AskOrder> orders);
void broadcast_rpc_ask_orders_snapshot(world_tile exchange_tile, block_id exchange_id,
                                       std::span<const AskOrder> orders);

// BID_ORDERS_SNAPSHOT: the exchange and its resting bid orders.
Packet pack_rpc_bid_orders_snapshot(world_tile exchange_tile, block_id exchange_id, std::span<const BidOrder> orders);
void send_rpc_bid_orders_snapshot(ENetPeer* peer, world_tile exchange_tile, block_id exchange_id,
                                  std::span<const BidOrder> orders);
void send_rpc_bid_orders_snapshot_to_chunk(chunk_key key, world_tile exchange_tile, block_id exchange_id,
                                           std::span<const BidOrder> orders);
void broadcast_rpc_bid_orders_snapshot(world_tile exchange_tile, block_id exchange_id,
                                       std::span<const BidOrder> orders);

// CAMERA_POSITION_SNAPSHOT: where the client's camera goes, in world units.
Packet pack_rpc_camera_position_snapshot(vec2 camera_position);
void send_rpc_camera_position_snapshot(ENetPeer* peer, vec2 camera_position);
void send_rpc_camera_position_snapshot_to_chunk(chunk_key key, vec2 camera_position);
void broadcast_rpc_camera_position_snapshot(vec2 camera_position);

// CHUNK_READY: the chunk's key, group (0 when not loaded) and home-claim owner (0 for none).
Packet pack_rpc_chunk_ready(chunk_key chunk, chunk_group_id group, player_id owner);
void send_rpc_chunk_ready(ENetPeer* peer, chunk_key chunk, chunk_group_id group, player_id owner);
void send_rpc_chunk_ready_to_chunk(chunk_key key, chunk_key chunk, chunk_group_id group, player_id owner);
void broadcast_rpc_chunk_ready(chunk_key chunk, chunk_group_id group, player_id owner);

// ECONOMY_SNAPSHOT.
Packet pack_rpc_economy_snapshot(const EconomySnapshot& snapshot);
void send_rpc_economy_snapshot(ENetPeer* peer, const EconomySnapshot& snapshot);
void send_rpc_economy_snapshot_to_chunk(chunk_key key, const EconomySnapshot& snapshot);
void broadcast_rpc_economy_snapshot(const EconomySnapshot& snapshot);

// EXCHANGE_ACTION_RESULT: the outcome of a deposit, withdrawal, order or cancellation.
Packet pack_rpc_exchange_action_result(world_tile exchange_tile, block_id exchange_id, EXCHANGE_ACTION_RESULT result);
void send_rpc_exchange_action_result(ENetPeer* peer, world_tile exchange_tile, block_id exchange_id,
                                     EXCHANGE_ACTION_RESULT result);
void send_rpc_exchange_action_result_to_chunk(chunk_key key, world_tile exchange_tile, block_id exchange_id,
                                              EXCHANGE_ACTION_RESULT result);
void broadcast_rpc_exchange_action_result(world_tile exchange_tile, block_id exchange_id,
                                          EXCHANGE_ACTION_RESULT result);

// EXCHANGE_ITEMS_SNAPSHOT: a player's stacks at the exchange; slot i holds stack i.
Packet pack_rpc_exchange_items_snapshot(world_tile exchange_tile, block_id exchange_id,
                                        std::span<const ItemStack> stacks, std::span<const ItemSlot> slots);
void send_rpc_exchange_items_snapshot(ENetPeer* peer, world_tile exchange_tile, block_id exchange_id,
                                      std::span<const ItemStack> stacks, std::span<const ItemSlot> slots);
void send_rpc_exchange_items_snapshot_to_chunk(chunk_key key, world_tile exchange_tile, block_id exchange_id,
                                               std::span<const ItemStack> stacks, std::span<const ItemSlot> slots);
void broadcast_rpc_exchange_items_snapshot(world_tile exchange_tile, block_id exchange_id,
                                           std::span<const ItemStack> stacks, std::span<const ItemSlot> slots);

// PLAYER_CONTRACT_SNAPSHOT: the contracts as their raw images.
Packet pack_rpc_player_contract_snapshot(std::span<const PlayerContract> contracts);
void send_rpc_player_contract_snapshot(ENetPeer* peer, std::span<const PlayerContract> contracts);
void send_rpc_player_contract_snapshot_to_chunk(chunk_key key, std::span<const PlayerContract> contracts);
void broadcast_rpc_player_contract_snapshot(std::span<const PlayerContract> contracts);

// PLAYER_CONTRACT_UPSERT: one contract as its raw image.
Packet pack_rpc_player_contract_upsert(const PlayerContract& contract);
void send_rpc_player_contract_upsert(ENetPeer* peer, const PlayerContract& contract);
void send_rpc_player_contract_upsert_to_chunk(chunk_key key, const PlayerContract& contract);
void broadcast_rpc_player_contract_upsert(const PlayerContract& contract);

// PLAYER_LOGIN and PLAYER_LOGOUT: the player who logged in or out.
Packet pack_rpc_player_login(player_id player);
void send_rpc_player_login(ENetPeer* peer, player_id player);
void send_rpc_player_login_to_chunk(chunk_key key, player_id player);
void broadcast_rpc_player_login(player_id player);

Packet pack_rpc_player_logout(player_id player);
void send_rpc_player_logout(ENetPeer* peer, player_id player);
void send_rpc_player_logout_to_chunk(chunk_key key, player_id player);
void broadcast_rpc_player_logout(player_id player);

// PLAYER_TIMETABLE_SNAPSHOT.
Packet pack_rpc_player_timetable_snapshot(const PlayerTimetableSnapshot& snapshot);
void send_rpc_player_timetable_snapshot(ENetPeer* peer, const PlayerTimetableSnapshot& snapshot);
void send_rpc_player_timetable_snapshot_to_chunk(chunk_key key, const PlayerTimetableSnapshot& snapshot);
void broadcast_rpc_player_timetable_snapshot(const PlayerTimetableSnapshot& snapshot);

// PLAYER_TIMETABLE_UPDATE_RESULT: the outcome and the revision after it (0 for an unknown player).
Packet pack_rpc_player_timetable_update_result(PLAYER_TIMETABLE_UPDATE_RESULT result, u64 revision);
void send_rpc_player_timetable_update_result(ENetPeer* peer, PLAYER_TIMETABLE_UPDATE_RESULT result, u64 revision);
void send_rpc_player_timetable_update_result_to_chunk(chunk_key key, PLAYER_TIMETABLE_UPDATE_RESULT result,
                                                      u64 revision);
void broadcast_rpc_player_timetable_update_result(PLAYER_TIMETABLE_UPDATE_RESULT result, u64 revision);

// TRANSACTIONS_SNAPSHOT: the exchange's filled transactions.
Packet pack_rpc_transactions_snapshot(world_tile exchange_tile, block_id exchange_id,
                                      std::span<const Transaction> transactions);
void send_rpc_transactions_snapshot(ENetPeer* peer, world_tile exchange_tile, block_id exchange_id,
                                    std::span<const Transaction> transactions);
void send_rpc_transactions_snapshot_to_chunk(chunk_key key, world_tile exchange_tile, block_id exchange_id,
                                             std::span<const Transaction> transactions);
void broadcast_rpc_transactions_snapshot(world_tile exchange_tile, block_id exchange_id,
                                         std::span<const Transaction> transactions);

// WORLD_CLOCK_SNAPSHOT: the clock's game seconds and rate.
Packet pack_rpc_world_clock_snapshot(f64 seconds, f64 rate);
void send_rpc_world_clock_snapshot(ENetPeer* peer, f64 seconds, f64 rate);
void send_rpc_world_clock_snapshot_to_chunk(chunk_key key, f64 seconds, f64 rate);
void broadcast_rpc_world_clock_snapshot(f64 seconds, f64 rate);
