#include "targets/server/adapters/persistence/chunk_waiters.h"

#include <algorithm>

#include <boost/unordered/unordered_flat_map.hpp>

#include "game/world/chunk.h"

namespace {

// Keyed by chunk key, not by record: a chunk that is released and created again starts with none,
// since the release clears its entry (deinit_chunk_contents_for_target).
boost::unordered_flat_map<chunk_key, std::vector<player_id>, std::hash<chunk_key>>& waiters() {
    static boost::unordered_flat_map<chunk_key, std::vector<player_id>, std::hash<chunk_key>> table;
    return table;
}

}  // namespace

void server_add_chunk_waiter(Chunk* chunk, player_id player) {
    if (!chunk || player == player_id{}) return;
    std::vector<player_id>& list = *server_chunk_waiter_list(chunk, true);
    if (std::ranges::find(list, player) == list.end()) list.push_back(player);
}

std::vector<player_id>* server_chunk_waiter_list(Chunk* chunk, bool create) {
    if (!chunk) return nullptr;
    auto& table = waiters();
    if (auto found = table.find(chunk->key); found != table.end()) return &found->second;
    if (!create) return nullptr;
    return &table[chunk->key];
}

s64 server_chunk_waiter_count(Chunk* chunk) {
    const std::vector<player_id>* list = server_chunk_waiter_list(chunk, false);
    return list ? static_cast<s64>(list->size()) : 0;
}

void server_clear_chunk_waiters(Chunk* chunk) {
    if (chunk) waiters().erase(chunk->key);
}

void server_forget_chunk_waiter(player_id player) {
    // A walk of every list: at most one per chunk, each of a few players, and a logout is rare
    // beside the frames.
    boost::unordered::erase_if(waiters(), [&](auto& entry) {
        std::erase(entry.second, player);
        return entry.second.empty();
    });
}

void reset_server_chunk_waiters() {
    waiters().clear();
}
