#include "targets/server/adapters/persistence/exchange_subscriptions.h"

#include <algorithm>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/block/block_lookups.h"
#include "game/exchange/exchange.h"
#include "game/simulation/player.h"
#include "targets/server/adapters/network/client_lines.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/network/server_context.h"

namespace {

using ExchangeSubscriptionTable = boost::unordered_flat_map<block_id, ExchangeSubscriptionState, std::hash<block_id>>;

ExchangeSubscriptionTable& exchange_subscriptions() {
    static ExchangeSubscriptionTable table;
    return table;
}

// The live exchange the request names and its sender's record, or nothing to act on.
Exchange* requested_exchange(world_tile exchange_tile, u64 exchange_id) {
    if (server_context().network_client.player == nullptr) return nullptr;
    return get_exchange_from_chunk(exchange_tile, block_id{exchange_id});
}

// A client may ask again and again, and each ask is taken: its line is said once per interval for
// the sender's address.
s64 subscription_line_due(const ENetPeer* peer, RPC_CLIENT_ID request) {
    return client_line_due(peer, request, 0, monotonic_seconds());
}

}  // namespace

bool server_subscribe_to_exchange(block_id exchange_id, player_id player) {
    if (exchange_id == block_id{} || player == player_id{}) return false;
    ExchangeSubscriptionState& state = exchange_subscriptions()[exchange_id];
    state.exchange_id = exchange_id;
    if (std::ranges::find(state.players, player) != state.players.end()) return false;
    state.players.push_back(player);
    return true;
}

bool server_unsubscribe_from_exchange(block_id exchange_id, player_id player) {
    if (player == player_id{}) return false;
    ExchangeSubscriptionTable& table = exchange_subscriptions();
    auto entry = table.find(exchange_id);
    if (entry == table.end()) return false;
    std::vector<player_id>& players = entry->second.players;
    auto found = std::ranges::find(players, player);
    if (found == players.end()) return false;
    *found = players.back();
    players.pop_back();
    if (players.empty()) table.erase(entry);
    return true;
}

void server_remove_exchange_subscriptions_for_player(player_id player) {
    if (player == player_id{}) return;
    std::vector<block_id> watched;
    for (const auto& [exchange_id, state] : exchange_subscriptions()) {
        if (std::ranges::find(state.players, player) != state.players.end()) watched.push_back(exchange_id);
    }
    for (block_id exchange_id : watched) server_unsubscribe_from_exchange(exchange_id, player);
}

std::span<const player_id> server_exchange_subscribers(block_id exchange_id) {
    auto entry = exchange_subscriptions().find(exchange_id);
    if (entry == exchange_subscriptions().end()) return {};
    return entry->second.players;
}

void server_release_exchange_subscriptions(block_id exchange_id) {
    exchange_subscriptions().erase(exchange_id);
}

void reset_server_exchange_subscriptions() {
    exchange_subscriptions().clear();
}

s64 server_exchange_subscription_count() {
    return static_cast<s64>(exchange_subscriptions().size());
}

void handle_rpc_subscribe_to_exchange(world_tile exchange_tile, u64 exchange_id) {
    Exchange* exchange = requested_exchange(exchange_tile, exchange_id);
    if (exchange == nullptr) return;
    const Client_Context& client = server_context().network_client;
    if (const s64 times = subscription_line_due(client.peer, RPC_CLIENT_ID::SUBSCRIBE_TO_EXCHANGE)) {
        log_info(NETWORK, "Player % subscribed to the exchange at %; % subscriptions from % since the last line",
                 Untrusted{client.player->username}, exchange->pos, times, peer_address_text(client.peer));
    }
    server_subscribe_to_exchange(exchange->id, client.id);
}

void handle_rpc_desubscribe_from_exchange(world_tile exchange_tile, u64 exchange_id) {
    Exchange* exchange = requested_exchange(exchange_tile, exchange_id);
    if (exchange == nullptr) return;
    const Client_Context& client = server_context().network_client;
    if (const s64 times = subscription_line_due(client.peer, RPC_CLIENT_ID::DESUBSCRIBE_FROM_EXCHANGE)) {
        log_info(NETWORK, "Player % desubscribed from the exchange at %; % desubscriptions from % since the last line",
                 Untrusted{client.player->username}, exchange->pos, times, peer_address_text(client.peer));
    }
    server_unsubscribe_from_exchange(exchange->id, client.id);
}
