#include "targets/server/adapters/rpc/server_events.h"

#include <span>

#include "engine/packet/protocol.h"
#include "engine/packet/serializer.h"
#include "game/economy/economy_snapshot.h"
#include "game/economy/player_contract.h"
#include "game/exchange/ask_order.h"
#include "game/exchange/bid_order.h"
#include "game/exchange/exchange_action_result.h"
#include "game/exchange/transaction.h"
#include "game/item/item_slot.h"
#include "game/item/item_stack.h"
#include "game/simulation/player_timetable.h"
#include "targets/server/adapters/network/chunk_subscriptions.h"
#include "targets/server/adapters/network/server_send.h"

namespace {

// The wire keeps the in-memory image of a contract, whatever its members' notes say.
inline constexpr s64 player_contract_image_bytes = 4664;
static_assert(sizeof(PlayerContract) == player_contract_image_bytes);

struct ContractImages {
    std::span<const PlayerContract> contracts;
};
struct ContractImage {
    const PlayerContract& contract;
};

template <class T>
void write_event_argument(Packet& packet, const T& value) {
    packet_write(packet, value);
}
template <class T>
void write_event_argument(Packet& packet, std::span<const T> values) {
    packet_write(packet, values);
}
void write_event_argument(Packet& packet, ContractImage image) {
    pw_bytes(packet, &image.contract, player_contract_image_bytes);
}
void write_event_argument(Packet& packet, ContractImages images) {
    s64 count = static_cast<s64>(images.contracts.size());
    packet_write(packet, count);
    pw_bytes(packet, images.contracts.data(), count * player_contract_image_bytes);
}

// Every event: the RPC_EVENT byte, the event's id, then each argument in its wire form.
template <RPC_SERVER_ID id, class... Arguments>
Packet pack_event(const Arguments&... arguments) {
    Packet packet;
    packet_write(packet, PACKET_TYPE::RPC_EVENT);
    packet_write(packet, to_underlying(id));
    (write_event_argument(packet, arguments), ...);
    return packet;
}

// A peer send's result and a chunk send's count are not used: no event is retried.
void send_event(ENetPeer* peer, const Packet& packet) {
    server_send_packet(peer, packet, server_send_channel);
}
void send_event_to_chunk(chunk_key key, const Packet& packet) {
    packet_send_to_chunk_subscribers(packet, key);
}
void broadcast_event(const Packet& packet) {
    packet_broadcast(packet);
}

}  // namespace

// Each event's family, one block per row of the RPC_SERVER_ID table: the pack is the event's
// argument list; the three sends only hand its packet to their primitive.
#define SERVER_EVENT_SENDS(name, PARAMETERS, ARGUMENTS)          \
    void send_rpc_##name(ENetPeer* peer, PARAMETERS) {           \
        send_event(peer, pack_rpc_##name(ARGUMENTS));            \
    }                                                            \
    void send_rpc_##name##_to_chunk(chunk_key key, PARAMETERS) { \
        send_event_to_chunk(key, pack_rpc_##name(ARGUMENTS));    \
    }                                                            \
    void broadcast_rpc_##name(PARAMETERS) {                      \
        broadcast_event(pack_rpc_##name(ARGUMENTS));             \
    }
#define SERVER_EVENT_LIST(...) __VA_ARGS__

#define EXCHANGE_PARAMETERS world_tile exchange_tile, block_id exchange_id
#define EXCHANGE_ARGUMENTS exchange_tile, exchange_id

Packet pack_rpc_ask_orders_snapshot(EXCHANGE_PARAMETERS, std::span<const AskOrder> orders) {
    return pack_event<RPC_SERVER_ID::ASK_ORDERS_SNAPSHOT>(EXCHANGE_ARGUMENTS, orders);
}
SERVER_EVENT_SENDS(ask_orders_snapshot, SERVER_EVENT_LIST(EXCHANGE_PARAMETERS, std::span<const AskOrder> orders),
                   SERVER_EVENT_LIST(EXCHANGE_ARGUMENTS, orders))

Packet pack_rpc_bid_orders_snapshot(EXCHANGE_PARAMETERS, std::span<const BidOrder> orders) {
    return pack_event<RPC_SERVER_ID::BID_ORDERS_SNAPSHOT>(EXCHANGE_ARGUMENTS, orders);
}
SERVER_EVENT_SENDS(bid_orders_snapshot, SERVER_EVENT_LIST(EXCHANGE_PARAMETERS, std::span<const BidOrder> orders),
                   SERVER_EVENT_LIST(EXCHANGE_ARGUMENTS, orders))

Packet pack_rpc_camera_position_snapshot(vec2 camera_position) {
    return pack_event<RPC_SERVER_ID::CAMERA_POSITION_SNAPSHOT>(camera_position);
}
SERVER_EVENT_SENDS(camera_position_snapshot, vec2 camera_position, camera_position)

Packet pack_rpc_chunk_ready(chunk_key chunk, chunk_group_id group, player_id owner) {
    return pack_event<RPC_SERVER_ID::CHUNK_READY>(chunk, group, owner);
}
SERVER_EVENT_SENDS(chunk_ready, SERVER_EVENT_LIST(chunk_key chunk, chunk_group_id group, player_id owner),
                   SERVER_EVENT_LIST(chunk, group, owner))

Packet pack_rpc_economy_snapshot(const EconomySnapshot& snapshot) {
    return pack_event<RPC_SERVER_ID::ECONOMY_SNAPSHOT>(snapshot);
}
SERVER_EVENT_SENDS(economy_snapshot, const EconomySnapshot& snapshot, snapshot)

Packet pack_rpc_exchange_action_result(EXCHANGE_PARAMETERS, EXCHANGE_ACTION_RESULT result) {
    return pack_event<RPC_SERVER_ID::EXCHANGE_ACTION_RESULT>(EXCHANGE_ARGUMENTS, result);
}
SERVER_EVENT_SENDS(exchange_action_result, SERVER_EVENT_LIST(EXCHANGE_PARAMETERS, EXCHANGE_ACTION_RESULT result),
                   SERVER_EVENT_LIST(EXCHANGE_ARGUMENTS, result))

Packet pack_rpc_exchange_items_snapshot(EXCHANGE_PARAMETERS, std::span<const ItemStack> stacks,
                                        std::span<const ItemSlot> slots) {
    return pack_event<RPC_SERVER_ID::EXCHANGE_ITEMS_SNAPSHOT>(EXCHANGE_ARGUMENTS, stacks, slots);
}
SERVER_EVENT_SENDS(exchange_items_snapshot,
                   SERVER_EVENT_LIST(EXCHANGE_PARAMETERS, std::span<const ItemStack> stacks,
                                     std::span<const ItemSlot> slots),
                   SERVER_EVENT_LIST(EXCHANGE_ARGUMENTS, stacks, slots))

Packet pack_rpc_player_contract_snapshot(std::span<const PlayerContract> contracts) {
    return pack_event<RPC_SERVER_ID::PLAYER_CONTRACT_SNAPSHOT>(ContractImages{contracts});
}
SERVER_EVENT_SENDS(player_contract_snapshot, std::span<const PlayerContract> contracts, contracts)

Packet pack_rpc_player_contract_upsert(const PlayerContract& contract) {
    return pack_event<RPC_SERVER_ID::PLAYER_CONTRACT_UPSERT>(ContractImage{contract});
}
SERVER_EVENT_SENDS(player_contract_upsert, const PlayerContract& contract, contract)

Packet pack_rpc_player_login(player_id player) {
    return pack_event<RPC_SERVER_ID::PLAYER_LOGIN>(player);
}
SERVER_EVENT_SENDS(player_login, player_id player, player)

Packet pack_rpc_player_logout(player_id player) {
    return pack_event<RPC_SERVER_ID::PLAYER_LOGOUT>(player);
}
SERVER_EVENT_SENDS(player_logout, player_id player, player)

Packet pack_rpc_player_timetable_snapshot(const PlayerTimetableSnapshot& snapshot) {
    return pack_event<RPC_SERVER_ID::PLAYER_TIMETABLE_SNAPSHOT>(snapshot);
}
SERVER_EVENT_SENDS(player_timetable_snapshot, const PlayerTimetableSnapshot& snapshot, snapshot)

Packet pack_rpc_player_timetable_update_result(PLAYER_TIMETABLE_UPDATE_RESULT result, u64 revision) {
    return pack_event<RPC_SERVER_ID::PLAYER_TIMETABLE_UPDATE_RESULT>(result, revision);
}
SERVER_EVENT_SENDS(player_timetable_update_result,
                   SERVER_EVENT_LIST(PLAYER_TIMETABLE_UPDATE_RESULT result, u64 revision),
                   SERVER_EVENT_LIST(result, revision))

Packet pack_rpc_transactions_snapshot(EXCHANGE_PARAMETERS, std::span<const Transaction> transactions) {
    return pack_event<RPC_SERVER_ID::TRANSACTIONS_SNAPSHOT>(EXCHANGE_ARGUMENTS, transactions);
}
SERVER_EVENT_SENDS(transactions_snapshot,
                   SERVER_EVENT_LIST(EXCHANGE_PARAMETERS, std::span<const Transaction> transactions),
                   SERVER_EVENT_LIST(EXCHANGE_ARGUMENTS, transactions))

Packet pack_rpc_world_clock_snapshot(f64 seconds, f64 rate) {
    return pack_event<RPC_SERVER_ID::WORLD_CLOCK_SNAPSHOT>(seconds, rate);
}
SERVER_EVENT_SENDS(world_clock_snapshot, SERVER_EVENT_LIST(f64 seconds, f64 rate), SERVER_EVENT_LIST(seconds, rate))
