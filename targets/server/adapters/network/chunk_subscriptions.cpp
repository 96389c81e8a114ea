#include "targets/server/adapters/network/chunk_subscriptions.h"

#include <algorithm>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/chunk_generation/chunk_generation_workers.h"

namespace {

// What a player's subscriptions brought into the world, and when a refusal was last logged.
struct BroughtChunks {
    s64 count = 0;
    f64 refusal_logged_s = 0;
    bool refusal_logged = false;
};

// The same pairs seen from both sides. An entry goes with its last pair, so neither map holds an
// empty list. What each player's subscriptions brought is kept over logouts: the bound is the
// player's, not a session's.
struct ChunkSubscriptionIndex {
    boost::unordered_flat_map<chunk_key, std::vector<player_id>, ChunkTableHash> by_chunk;
    boost::unordered_flat_map<player_id, std::vector<chunk_key>, std::hash<player_id>> by_player;
    s64 count = 0;
    boost::unordered_flat_map<player_id, BroughtChunks, std::hash<player_id>> brought;
};

ChunkSubscriptionIndex& subscriptions() {
    static ChunkSubscriptionIndex index;
    return index;
}

// Refusals are logged once per player per interval, not once per request.
constexpr f64 subscription_refusal_log_interval_s = 10;

// Whether the player's subscription may bring a chunk that is not loaded into the world.
bool may_bring_chunk(player_id player) {
    BroughtChunks& chunks = subscriptions().brought[player];
    const bool room = static_cast<s64>(tilemap.chunk_table.size()) < tilemap_chunk_limit - chunks_kept_for_homes;
    if (room && chunks.count < subscription_chunks_per_player) return true;
    const f64 now = monotonic_seconds();
    if (!chunks.refusal_logged || now - chunks.refusal_logged_s >= subscription_refusal_log_interval_s) {
        chunks.refusal_logged = true;
        chunks.refusal_logged_s = now;
        log_warning(NETWORK,
                    "Player % subscribes to chunks not loaded beyond its bound (% brought, at most %; % of % loaded, % "
                    "kept for homes); they are not loaded.",
                    player, chunks.count, subscription_chunks_per_player, tilemap.chunk_table.size(),
                    tilemap_chunk_limit, chunks_kept_for_homes);
    }
    return false;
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
    auto entry = index.by_player.find(player);
    if (entry == index.by_player.end()) return;
    for (chunk_key key : entry->second) remove_from_list(index.by_chunk, key, player);
    index.count -= static_cast<s64>(entry->second.size());
    index.by_player.erase(entry);
}

void reset_chunk_subscriptions() {
    subscriptions() = {};
}

s64 chunks_brought_by_subscriptions(player_id player) {
    const auto& brought = subscriptions().brought;
    const auto found = brought.find(player);
    return found == brought.end() ? 0 : found->second.count;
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
    player_id player = server_context().network_client.id;
    // Asked on every request, also for a chunk already watched: a ready chunk then gets another
    // snapshot unless one waits. A key the world refuses makes no chunk, and is not watched either.
    const bool loaded = get_chunk(key) != nullptr;
    if (!loaded && !may_bring_chunk(player)) return;
    if (ensure_server_chunk_generation(key, player, true) == nullptr) return;
    if (!loaded) subscriptions().brought[player].count += 1;
    add_chunk_subscription(player, key);
}

void handle_rpc_unsubscribe_chunk(chunk_key key) {
    remove_chunk_subscription(server_context().network_client.id, key);
}
