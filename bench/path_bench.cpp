// What the path searches cost: a tile search across an open chunk, among scattered walls and over a
// whole chunk that cannot reach its goal (about 1,000 expansions, the longest a search runs without
// giving up); a two-level path across four chunks; an interaction path to a wall across a border;
// and the traversal test among 1,000 and among 100,000 blocks, which must cost the same.
#include <benchmark/benchmark.h>

#include <random>
#include <string_view>
#include <vector>

#include "engine/log.h"
#include "game/block/block_spawn.h"
#include "game/block/wall.h"
#include "game/navigation/chunk_route.h"
#include "game/navigation/interaction_path.h"
#include "game/navigation/tile_path.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

// Far from the chunks of other benchmarks, with ids no other block carries.
constexpr s64 path_bench_row = -150'000;
constexpr u64 path_bench_first_id = u64{3} << 40;

// READY grass chunks of one run, removed again when it ends. The searches need only the chunk table,
// so no group threads are started.
struct PathBenchChunks {
    std::vector<chunk_key> keys;
    u64 next_id = path_bench_first_id;

    PathBenchChunks() = default;
    PathBenchChunks(const PathBenchChunks&) = delete;
    PathBenchChunks& operator=(const PathBenchChunks&) = delete;
    ~PathBenchChunks() {
        for (chunk_key key : keys) remove_chunk(key);
    }

    Chunk* add(s64 x) {
        chunk_key key{x, path_bench_row};
        Chunk* chunk = init_chunk(key);
        if (!chunk) return nullptr;
        chunk->tiles.fill(TILE_TYPE::GRASS);
        chunk->generation_state = ChunkGenerationState::READY;
        keys.push_back(key);
        return chunk;
    }

    bool wall(Chunk* chunk, local_tile local) {
        Wall block;
        block.id = block_id{next_id++};
        block.pos = chunk_tile_to_world_tile(chunk->key, local, 0);
        return attach_block_to_world<Wall>(chunk, block).ok;
    }

    // A wall on about one tile in `one_in`, the same tiles every run.
    void scatter_walls(Chunk* chunk, int one_in, u32 seed) {
        std::mt19937 random(seed);
        for (s64 y = 0; y < chunk_side_tiles; ++y) {
            for (s64 x = 0; x < chunk_side_tiles; ++x) {
                if (random() % static_cast<u32>(one_in) == 0) wall(chunk, {x, y});
            }
        }
    }
};

world_tile bench_tile(s64 chunk_x, s64 x, s64 y) {
    return chunk_tile_to_world_tile({chunk_x, path_bench_row}, {x, y}, 0);
}

void BM_AStarAcrossOpenChunk(benchmark::State& state) {
    PathBenchChunks chunks;
    chunks.add(0);
    for (auto _ : state) {
        PathSearchResult result = a_star(bench_tile(0, 0, 0), bench_tile(0, 31, 31));
        benchmark::DoNotOptimize(result.path.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AStarAcrossOpenChunk);

// 64 fixed start and goal pairs among walls on a sixth of the tiles, searched in turn.
void BM_AStarAmongScatteredWalls(benchmark::State& state) {
    PathBenchChunks chunks;
    chunks.scatter_walls(chunks.add(0), 6, 5);
    std::mt19937 random(9);
    std::vector<std::pair<world_tile, world_tile>> pairs;
    while (pairs.size() < 64) {
        world_tile start = bench_tile(0, random() % 32, random() % 32);
        world_tile goal = bench_tile(0, random() % 32, random() % 32);
        if (is_traversable_generated_tile(start) && is_traversable_generated_tile(goal)) pairs.push_back({start, goal});
    }
    std::size_t next = 0;
    s64 found = 0;
    for (auto _ : state) {
        const auto& [start, goal] = pairs[next++ % pairs.size()];
        PathSearchResult result = a_star(start, goal);
        found += result.ok;
        benchmark::DoNotOptimize(result.path.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AStarAmongScatteredWalls);

void discard_line(std::string_view, u32, bool) {}
void discard_critical_line(std::string_view, bool) {}

// The goal walled into a corner: the search expands the rest of the chunk, some tiles twice, and
// gives up at the limit with its warning (formatted, then dropped here rather than printed).
void BM_AStarUnreachableGoal(benchmark::State& state) {
    PathBenchChunks chunks;
    Chunk* chunk = chunks.add(0);
    for (s64 i = 26; i < 32; ++i) chunks.wall(chunk, {i, 26});
    for (s64 i = 27; i < 32; ++i) chunks.wall(chunk, {26, i});
    log_set_sinks(&discard_line, &discard_critical_line, nullptr);
    for (auto _ : state) {
        PathSearchResult result = a_star(bench_tile(0, 0, 0), bench_tile(0, 30, 30));
        benchmark::DoNotOptimize(result.ok);
    }
    log_set_sinks(nullptr, nullptr, nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AStarUnreachableGoal);

// From the first of four chunks in a row to the last: a chunk route, three portal choices of up to
// 32 local searches each, and the last local search.
void BM_FindPathAcrossFourChunks(benchmark::State& state) {
    PathBenchChunks chunks;
    for (s64 x = 0; x < 4; ++x) chunks.scatter_walls(chunks.add(x), 8, static_cast<u32>(x + 1));
    world_tile start = bench_tile(0, 2, 3);
    world_tile end = bench_tile(3, 29, 28);
    while (!is_traversable_generated_tile(start)) start.x += 1;
    while (!is_traversable_generated_tile(end)) end.x -= 1;
    s64 tiles = 0;
    for (auto _ : state) {
        PathSearchResult result = find_path(start, end);
        tiles = static_cast<s64>(result.path.size());
        benchmark::DoNotOptimize(result.path.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["path_tiles"] = static_cast<double>(tiles);
}
BENCHMARK(BM_FindPathAcrossFourChunks);

// A wall standing on the border's far side: the multi-goal search for the near neighbours and one
// two-level search for each neighbour across the border.
void BM_InteractionPathToAWallOnABorder(benchmark::State& state) {
    PathBenchChunks chunks;
    chunks.add(0);
    Chunk* far = chunks.add(1);
    chunks.wall(far, {0, 16});
    world_tile start = bench_tile(0, 4, 10);
    world_tile target = bench_tile(1, 0, 16);
    for (auto _ : state) {
        InteractionPathResult result = find_interaction_path(start, target, chunk_group_id{}, true);
        benchmark::DoNotOptimize(result.path.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InteractionPathToAWallOnABorder);

// The traversal test on the tiles of walls (each answered by the wall's kind through the chunk's id
// index) and of the free tiles between them, among `state.range(0)` blocks, 512 to a chunk. The
// probes lie in the first two chunks in both runs, so only the number of blocks in the world differs.
void BM_IsTraversableAmongBlocks(benchmark::State& state) {
    PathBenchChunks chunks;
    const s64 count = state.range(0);
    const s64 chunk_count = (count + 511) / 512;
    for (s64 c = 0; c < chunk_count; ++c) {
        Chunk* chunk = chunks.add(c);
        if (!chunk) {
            state.SkipWithError("the world store has no room for the chunks");
            return;
        }
        for (s64 i = 0; i < 512 && c * 512 + i < count; ++i) {
            s64 y = i / 16;
            chunks.wall(chunk, {(i % 16) * 2 + (y % 2), y});
        }
    }
    std::mt19937 random(3);
    std::vector<world_tile> probes;
    for (int i = 0; i < 4096; ++i) {
        probes.push_back(bench_tile(static_cast<s64>(random() % 2), random() % 32, random() % 32));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(is_traversable_generated_tile(probes[next++ & 4095]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsTraversableAmongBlocks)->Arg(1'000)->Arg(100'000);

}  // namespace
