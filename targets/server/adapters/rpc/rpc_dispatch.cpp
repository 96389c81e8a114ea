#include "targets/server/adapters/rpc/rpc_dispatch.h"

#include <array>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/log.h"
#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/packet/serializer.h"
#include "game/object/object.h"
#include "targets/server/adapters/network/camera_saves.h"
#include "targets/server/adapters/network/chunk_subscriptions.h"
#include "targets/server/adapters/network/client_budget.h"
#include "targets/server/adapters/network/debug_requests.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/onboarding.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/adapters/network/world_clock_ticks.h"
#include "targets/server/adapters/persistence/exchange_subscriptions.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"
#include "targets/server/adapters/rpc/rpc_command_requests.h"
#include "targets/server/adapters/rpc/rpc_query_replies.h"

namespace {

// An item kind argument travels as its byte; a byte that names no kind becomes NONE.
bool read_rpc_argument(Packet& packet, ITEM_TYPE* kind) {
    u8 value = 0;
    bool ok = packet_read(packet, &value);
    *kind = item_type_from_value(value);
    return ok;
}

template <class T>
bool read_rpc_argument(Packet& packet, T* value) {
    return packet_read(packet, value);
}

// Reads the handler's arguments, as its parameter list gives them, in order and without looking
// between the reads (a failed read fails every later one), then calls it unless the packet failed.
template <class... Args>
void read_and_call(Packet& packet, ENetPeer* peer, void (*handler)(Args...)) {
    std::tuple<std::remove_cvref_t<Args>...> arguments{};
    std::apply([&](auto&... argument) { (read_rpc_argument(packet, &argument), ...); }, arguments);
    if (server_packet_failed(packet, peer, PACKET_TYPE::RPC)) return;
    std::apply([&](auto&... argument) { handler(std::move(argument)...); }, arguments);
}

template <auto Handler>
void dispatch_to(Packet& packet, ENetPeer* peer) {
    read_and_call(packet, peer, Handler);
}

using RpcBranch = void (*)(Packet& packet, ENetPeer* peer);

struct RpcRequest {
    RPC_CLIENT_ID id;
    RpcBranch branch;
};

// The request table: every request with its handler, whose parameters are the request's arguments
// in wire order. Kept in id order, which the check below holds it to.
constexpr std::array<RpcRequest, rpc_client_id_count> rpc_requests{{
    {RPC_CLIENT_ID::ACCEPT_PLAYER_CONTRACT, dispatch_to<handle_rpc_accept_player_contract>},
    {RPC_CLIENT_ID::ASK_ORDER, dispatch_to<handle_rpc_ask_order>},
    {RPC_CLIENT_ID::BID_ORDER, dispatch_to<handle_rpc_bid_order>},
    {RPC_CLIENT_ID::BREAK_PLAYER_CONTRACT, dispatch_to<handle_rpc_break_player_contract>},
    {RPC_CLIENT_ID::CANCEL_ORDER, dispatch_to<handle_rpc_cancel_order>},
    {RPC_CLIENT_ID::CRAFT_ORDER, dispatch_to<handle_rpc_craft_order>},
    {RPC_CLIENT_ID::DEBUG_CLEAR_WORLD, dispatch_to<handle_rpc_debug_clear_world>},
    {RPC_CLIENT_ID::DEBUG_SET_WORLD_CLOCK, dispatch_to<handle_rpc_debug_set_world_clock>},
    {RPC_CLIENT_ID::DESUBSCRIBE_FROM_EXCHANGE, dispatch_to<handle_rpc_desubscribe_from_exchange>},
    {RPC_CLIENT_ID::EXCHANGE_DEPOSIT, dispatch_to<handle_rpc_exchange_deposit>},
    {RPC_CLIENT_ID::EXCHANGE_WITHDRAW, dispatch_to<handle_rpc_exchange_withdraw>},
    {RPC_CLIENT_ID::GATHER, dispatch_to<handle_rpc_gather>},
    {RPC_CLIENT_ID::GET_ASK_ORDERS, dispatch_to<handle_rpc_get_ask_orders>},
    {RPC_CLIENT_ID::GET_BID_ORDERS, dispatch_to<handle_rpc_get_bid_orders>},
    {RPC_CLIENT_ID::GET_ECONOMY_SNAPSHOT, dispatch_to<handle_rpc_get_economy_snapshot>},
    {RPC_CLIENT_ID::GET_EXCHANGE_ITEMS, dispatch_to<handle_rpc_get_exchange_items>},
    {RPC_CLIENT_ID::GET_PLAYER_TIMETABLE, dispatch_to<handle_rpc_get_player_timetable>},
    {RPC_CLIENT_ID::GET_TRANSACTIONS, dispatch_to<handle_rpc_get_transactions>},
    {RPC_CLIENT_ID::PROPOSE_PLAYER_CONTRACT, dispatch_to<handle_rpc_propose_player_contract>},
    {RPC_CLIENT_ID::REAP_WHEATS, dispatch_to<handle_rpc_reap_wheats>},
    {RPC_CLIENT_ID::REJECT_PLAYER_CONTRACT, dispatch_to<handle_rpc_reject_player_contract>},
    {RPC_CLIENT_ID::REMOVE_CRAFT_ORDER, dispatch_to<handle_rpc_remove_craft_order>},
    {RPC_CLIENT_ID::SAVE_CAMERA_POSITION, dispatch_to<handle_rpc_save_camera_position>},
    {RPC_CLIENT_ID::SELECT_HUNT_TARGET, dispatch_to<handle_rpc_select_hunt_target>},
    {RPC_CLIENT_ID::SELECT_ORE, dispatch_to<handle_rpc_select_ore>},
    {RPC_CLIENT_ID::SELECT_TREE, dispatch_to<handle_rpc_select_tree>},
    {RPC_CLIENT_ID::SET_PLAYER_TIMETABLE, dispatch_to<handle_rpc_set_player_timetable>},
    {RPC_CLIENT_ID::SPAWN_BED, dispatch_to<handle_rpc_spawn_bed>},
    {RPC_CLIENT_ID::SPAWN_ELF, dispatch_to<handle_rpc_spawn_elf>},
    {RPC_CLIENT_ID::SPAWN_ENTITY, dispatch_to<handle_rpc_spawn_entity>},
    {RPC_CLIENT_ID::SPAWN_EXCHANGE, dispatch_to<handle_rpc_spawn_exchange>},
    {RPC_CLIENT_ID::SPAWN_STOCKPILE, dispatch_to<handle_rpc_spawn_stockpile>},
    {RPC_CLIENT_ID::SPAWN_WALL, dispatch_to<handle_rpc_spawn_wall>},
    {RPC_CLIENT_ID::SPAWN_WHEATS, dispatch_to<handle_rpc_spawn_wheats>},
    {RPC_CLIENT_ID::SPAWN_WORKSHOP, dispatch_to<handle_rpc_spawn_workshop>},
    {RPC_CLIENT_ID::SUBSCRIBE_CHUNK, dispatch_to<handle_rpc_subscribe_chunk>},
    {RPC_CLIENT_ID::SUBSCRIBE_TO_EXCHANGE, dispatch_to<handle_rpc_subscribe_to_exchange>},
    {RPC_CLIENT_ID::UNSUBSCRIBE_CHUNK, dispatch_to<handle_rpc_unsubscribe_chunk>},
}};

constexpr bool rpc_requests_in_id_order() {
    for (std::size_t i = 0; i < rpc_requests.size(); ++i) {
        if (to_underlying(rpc_requests[i].id) != i + 1) return false;
    }
    return true;
}
static_assert(rpc_requests_in_id_order(), "request i of the table must have id i + 1");

}  // namespace

void dispatch_rpc_client(Packet& packet, ENetPeer* peer) {
    u16 id = 0;
    packet_read(packet, &id);
    if (server_packet_failed(packet, peer, PACKET_TYPE::RPC)) return;

    // Authenticate before looking at the id, so that every request of a stranger is treated alike.
    Client_Context client = make_client_context(peer);
    if (!client_context_valid(client)) {
        log_refused_client_message(peer, RefusedMessage::UNAUTHENTICATED, PACKET_TYPE::RPC);
        return;
    }
    if (id == 0 || id > rpc_client_id_count) return;

    ScopedNetworkClient sender(client);
    rpc_requests[id - 1u].branch(packet, peer);
}
