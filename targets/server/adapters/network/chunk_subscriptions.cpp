#include "targets/server/adapters/network/chunk_subscriptions.h"

#include <algorithm>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/interval_line.h"
#include "engine/interval_line_table.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/server_limits.h"
#include "game/simulation/player_households.h"
#include "game/simulation/players_table.h"
#include "game/world/home_claims.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/adapters/rpc/server_events.h"
#include "targets/server/chunk_generation/chunk_generation_workers.h"

namespace {

// What a player's subscriptions may still bring into the world: a burst of chunks at once, then
// `subscription_chunks_brought_per_s`. Kept by household (player_households.h), shared by the
// players logged in from one address, and over logouts, so that neither connecting again nor another
// account of the address fills it again; forgotten at a logout once it has refilled, when it is the
// same as a new one.
struct BringAllowance {
    f64 chunks = 0;
    f64 refilled_s = 0;
};

// The same pairs seen from both sides. An entry goes with its last pair, so neither map holds an
// empty list. The refusal lines are kept by player over logouts until their interval is over, so
// that a client that comes back at once is still said once per interval.
struct ChunkSubscriptionIndex {
    boost::unordered_flat_map<chunk_key, std::vector<player_id>, ChunkTableHash> by_chunk;
    boost::unordered_flat_map<player_id, std::vector<chunk_key>, std::hash<player_id>> by_player;
    s64 count = 0;
    boost::unordered_flat_map<u64, BringAllowance> bring_allowances;  // by household key
    IntervalLineTable<player_id> refusal_lines;
};

ChunkSubscriptionIndex& subscriptions() {
    static ChunkSubscriptionIndex index;
    return index;
}

// The allowance of the player's household, refilled to now; a household that has none yet gets a
// full one.
BringAllowance& bring_allowance(player_id player, f64 now_s) {
    const ServerLimits& limits = server_limits();
    const f64 full = limits.subscription_chunks_brought_per_burst;
    auto [entry, added] =
        subscriptions().bring_allowances.try_emplace(household_key(player), BringAllowance{full, now_s});
    BringAllowance& allowance = entry->second;
    // A clock that stepped back refills nothing rather than draining the allowance.
    const f64 elapsed_s = std::max(0.0, now_s - allowance.refilled_s);
    allowance.chunks = std::min(full, allowance.chunks + elapsed_s * limits.subscription_chunks_brought_per_s);
    allowance.refilled_s = now_s;
    return allowance;
}

// Whether the player may watch one chunk more: one within its bound, and, for a chunk not loaded,
// one its allowance and the world still have room for beside the homes' reserve.
bool may_watch_another(player_id player, bool loaded) {
    const ServerLimits& limits = server_limits();
    const f64 now_s = monotonic_seconds();
    const s64 watched = std::ssize(player_chunk_subscriptions(player));
    const s64 loaded_count = std::ssize(tilemap.chunk_table);
    const bool room = loaded || (loaded_count < tilemap_chunk_limit - limits.chunks_kept_for_homes &&
                                 bring_allowance(player, now_s).chunks >= 1);
    if (room && watched < limits.subscription_chunks_per_player) return true;
    IntervalLine& line = interval_line_of(subscriptions().refusal_lines, player, now_s, limits.bound_log_interval_s,
                                          [](player_id key) { return !player_logged_in(key); });
    if (const s64 times = interval_line_due(line, now_s, limits.bound_log_interval_s)) {
        log_warning(NETWORK,
                    "Player % subscribes to chunks beyond its bound (% refused; % watched, at most %; % brought a "
                    "second after a burst of %; % of % loaded, % kept for homes); they are not watched.",
                    player, times, watched, limits.subscription_chunks_per_player,
                    limits.subscription_chunks_brought_per_s, limits.subscription_chunks_brought_per_burst,
                    loaded_count, tilemap_chunk_limit, limits.chunks_kept_for_homes);
    }
    return false;
}

// The answer to a refused subscription: the chunk's CHUNK_READY with no chunk group, which says it
// is not loaded for this client, and no snapshot.
void answer_refused_subscription(ENetPeer* peer, chunk_key key) {
    const auto claim = home_claims.home_claims_by_chunk.find(key);
    const player_id owner = claim == home_claims.home_claims_by_chunk.end() ? player_id{} : claim->second.owner_id;
    send_rpc_chunk_ready(peer, key, chunk_group_id{}, owner);
}

// Removes one element equal to `value`, moving the last into its place; true when one was found.
template <class T>
bool swap_remove(std::vector<T>& values, const T& value) {
    auto found = std::ranges::find(values, value);
    if (found == values.end()) return false;
    *found = values.back();
    values.pop_back();
    return true;
}

template <class Map, class Key, class Value>
void remove_from_list(Map& map, const Key& key, const Value& value) {
    auto entry = map.find(key);
    if (entry == map.end()) return;
    swap_remove(entry->second, value);
    if (entry->second.empty()) map.erase(entry);
}

}  // namespace

bool is_chunk_subscribed(player_id player, chunk_key key) {
    auto entry = subscriptions().by_player.find(player);
    return entry != subscriptions().by_player.end() && std::ranges::find(entry->second, key) != entry->second.end();
}

bool add_chunk_subscription(player_id player, chunk_key key) {
    if (is_chunk_subscribed(player, key)) return false;
    ChunkSubscriptionIndex& index = subscriptions();
    index.by_player[player].push_back(key);
    index.by_chunk[key].push_back(player);
    ++index.count;
    return true;
}

void remove_chunk_subscription(player_id player, chunk_key key) {
    if (!is_chunk_subscribed(player, key)) return;
    ChunkSubscriptionIndex& index = subscriptions();
    remove_from_list(index.by_player, player, key);
    remove_from_list(index.by_chunk, key, player);
    --index.count;
}

void remove_all_chunk_subscriptions(player_id player) {
    ChunkSubscriptionIndex& index = subscriptions();
    const auto allowance = index.bring_allowances.find(household_key(player));
    if (allowance != index.bring_allowances.end() &&
        bring_allowance(player, monotonic_seconds()).chunks >= server_limits().subscription_chunks_brought_per_burst) {
        index.bring_allowances.erase(allowance);
    }
    auto entry = index.by_player.find(player);
    if (entry == index.by_player.end()) return;
    for (chunk_key key : entry->second) remove_from_list(index.by_chunk, key, player);
    index.count -= static_cast<s64>(entry->second.size());
    index.by_player.erase(entry);
}

void reset_chunk_subscriptions() {
    subscriptions() = {};
}

std::span<const player_id> chunk_subscribers(chunk_key key) {
    auto entry = subscriptions().by_chunk.find(key);
    if (entry == subscriptions().by_chunk.end()) return {};
    return entry->second;
}

std::span<const chunk_key> player_chunk_subscriptions(player_id player) {
    auto entry = subscriptions().by_player.find(player);
    if (entry == subscriptions().by_player.end()) return {};
    return entry->second;
}

s64 chunk_subscription_count() {
    return subscriptions().count;
}

s64 packet_send_to_chunk_subscribers(const Packet& packet, chunk_key key) {
    s64 sent = 0;
    // Sending never changes the subscriptions, so the list stays valid through the walk.
    for (player_id player : chunk_subscribers(key)) {
        if (packet_send_to_player_id(packet, player)) ++sent;
    }
    return sent;
}

void handle_rpc_subscribe_chunk(chunk_key key) {
    const Client_Context& client = server_context().network_client;
    // Asked on every request, also for a chunk already watched (and counted): a ready chunk then
    // gets another snapshot unless one waits. A key the world refuses makes no chunk, and is not
    // watched either.
    const bool loaded = get_chunk(key) != nullptr;
    if (!is_chunk_subscribed(client.id, key) && !may_watch_another(client.id, loaded)) {
        answer_refused_subscription(client.peer, key);
        return;
    }
    if (ensure_server_chunk_generation(key, client.id, true) == nullptr) return;
    if (!loaded) bring_allowance(client.id, monotonic_seconds()).chunks -= 1;
    add_chunk_subscription(client.id, key);
}

void handle_rpc_unsubscribe_chunk(chunk_key key) {
    remove_chunk_subscription(server_context().network_client.id, key);
}
