#include "game/navigation/tile_path_memory.h"

#include <array>
#include <mutex>
#include <optional>

#include <boost/unordered/unordered_flat_map.hpp>

#include "game/navigation/local_search.h"
#include "game/navigation/tile_ends.h"
#include "game/world/chunk.h"
#include "game/world/chunk_regions.h"
#include "game/world/tile_geometry.h"

namespace {

struct ChunkStamp {
    u64 identity = 0;
    u64 revision = 0;
    friend bool operator==(const ChunkStamp&, const ChunkStamp&) = default;
};

struct Answer {
    ChunkStamp stamp;
    LocalSearchOutcome outcome = LocalSearchOutcome::EXHAUSTED;
    Path path;
    s64 expanded = 0;
    s64 open_count = 0;
};

struct alignas(64) Shard {
    std::mutex mutex;
    boost::unordered_flat_map<TileEnds, Answer, TileEndsHash> answers;
};

std::array<Shard, tile_path_shard_count> shards;

Shard& shard_of(const TileEnds& ends) {
    // The map hashes the low bits; the shard takes others, so each shard's keys still spread.
    const u64 mixed = static_cast<u64>(TileEndsHash{}(ends)) * 0x9E3779B97F4A7C15ull;
    return shards[static_cast<std::size_t>(mixed >> 58) % tile_path_shard_count];
}

ChunkStamp stamp_of(const Chunk& chunk) {
    return {chunk.regions->identity, chunk.traversal_revision.load(std::memory_order_acquire)};
}

std::optional<Answer> recall(Shard& shard, const TileEnds& ends, const ChunkStamp& stamp) {
    std::lock_guard guard(shard.mutex);
    const auto known = shard.answers.find(ends);
    if (known == shard.answers.end() || known->second.stamp != stamp) return std::nullopt;
    return known->second;
}

void remember(Shard& shard, const TileEnds& ends, Answer answer) {
    std::lock_guard guard(shard.mutex);
    if (shard.answers.size() >= tile_path_shard_limit) shard.answers.clear();
    shard.answers.insert_or_assign(ends, std::move(answer));
}

// A goal the chunk's regions wall off from the start would cost a search that expands every tile it
// can reach and fails.
bool goal_reachable(const Chunk& chunk, world_tile start, world_tile goal) {
    const local_tile goals[] = {world_tile_to_chunk_tile(goal, 0)};
    return chunk_tiles_reachable(chunk, world_tile_to_chunk_tile(start, 0), goals) != 0;
}

Answer search_answer(const Chunk& chunk, world_tile start, world_tile goal, const ChunkStamp& stamp) {
    const world_tile goals[] = {goal};
    LocalSearchResult search = run_local_tile_search(chunk, start, goals);
    return {stamp, search.outcome, std::move(search.path), search.expanded, search.open_count};
}

}  // namespace

PathSearchResult remembered_a_star(world_tile start, world_tile goal) {
    const Chunk* chunk = a_star_chunk(start, goal);
    if (!chunk) return {};
    const TileEnds ends{start, goal};
    Shard& shard = shard_of(ends);
    const ChunkStamp stamp = stamp_of(*chunk);
    std::optional<Answer> answer = recall(shard, ends, stamp);
    if (!answer && !goal_reachable(*chunk, start, goal)) return {};
    if (!answer) {
        answer = search_answer(*chunk, start, goal, stamp);
        if (answer->outcome != LocalSearchOutcome::CHUNK_LOST) remember(shard, ends, *answer);
    }
    if (answer->outcome == LocalSearchOutcome::LIMIT) {
        warn_a_star_limit(start, goal, answer->expanded, answer->open_count);
    }
    if (answer->outcome != LocalSearchOutcome::FOUND) return {};
    return {std::move(answer->path), true};
}
