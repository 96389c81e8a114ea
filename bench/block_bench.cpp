// What finding a block by id costs among 1,000 and among 100,000 blocks (the lookups of the work
// nodes, the command executors and the change consumers), and what a chunk's block pass costs when
// its blocks have nothing to do compared with when they all grow.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/block/block_lookups.h"
#include "game/block/block_spawn.h"
#include "game/block/block_storage.h"
#include "game/block/block_update.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/id_counters.h"
#include "game/world/group_membership.h"
#include "game/world/tilemap.h"

namespace {

constexpr s64 blocks_per_chunk = 1000;
// Far from the chunks other benchmarks generate, and ids no other block carries.
constexpr s64 bench_chunk_row = 200'000;
constexpr u64 bench_first_id = u64{1} << 40;

// The world store of one benchmark run: started when no other benchmark holds it, and left as it
// was found (its own chunks removed, the store torn down when it started it).
struct BenchWorld {
    IdCounters ids;
    bool owned = false;
    std::vector<Chunk*> chunks;

    BenchWorld() {
        if (tilemap.ids == nullptr) {
            init_tilemap(tilemap, ids);
            owned = true;
        }
    }
    BenchWorld(const BenchWorld&) = delete;
    BenchWorld& operator=(const BenchWorld&) = delete;
    ~BenchWorld() {
        for (Chunk* chunk : chunks) remove_chunk(chunk->key);
        if (owned) {
            shutdown_chunk_groups();
            reset_tilemap_chunk_storage();
            reset_tilemap_chunk_group_storage();
            clear_tilemap(tilemap);
        }
    }

    // `count` blocks of kind K, 1,000 to a chunk, in a row of ready chunks; false when the world
    // store has no room for them.
    template <class K>
    bool fill(s64 count, void (*prepare)(K&) = nullptr) {
        for (s64 i = 0; i < count; ++i) {
            if (i % blocks_per_chunk == 0) {
                Chunk* chunk = init_chunk({i / blocks_per_chunk, bench_chunk_row});
                if (chunk == nullptr) return false;
                chunk->tiles.fill(TILE_TYPE::GRASS);
                chunk->generation_state = ChunkGenerationState::READY;
                chunks.push_back(chunk);
            }
            const s64 local = i % blocks_per_chunk;
            K block{};
            block.id = block_id{bench_first_id + static_cast<u64>(i)};
            block.pos = {chunks.back()->key.x * 32 + local % 32, bench_chunk_row * 32 + local / 32};
            if (prepare != nullptr) prepare(block);
            insert_block_into_world_storage(chunks.back(), std::move(block));
        }
        return true;
    }
};

// The ids 0 to count - 1 (offset) in a scattered order.
u64 next_index(u64 index, s64 count) {
    return (index * 7919 + 1) % static_cast<u64>(count);
}

void BM_FindTreeGloballyById(benchmark::State& state) {
    const s64 count = state.range(0);
    BenchWorld world;
    if (!world.fill<Tree>(count)) return state.SkipWithError("no room for the chunks");
    u64 index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(get_tree_globally(block_id{bench_first_id + index}));
        index = next_index(index, count);
    }
}
BENCHMARK(BM_FindTreeGloballyById)->Arg(1'000)->Arg(100'000);

void BM_FindTreeInItsChunkById(benchmark::State& state) {
    const s64 count = state.range(0);
    BenchWorld world;
    if (!world.fill<Tree>(count)) return state.SkipWithError("no room for the chunks");
    u64 index = 0;
    for (auto _ : state) {
        const Chunk* chunk = world.chunks[index / blocks_per_chunk];
        benchmark::DoNotOptimize(
            get_tree_from_chunk({chunk->key.x * 32, chunk->key.y * 32}, block_id{bench_first_id + index}));
        index = next_index(index, count);
    }
}
BENCHMARK(BM_FindTreeInItsChunkById)->Arg(1'000)->Arg(100'000);

// One group step's block pass over every chunk: standing trees have nothing to do.
void BM_BlockPassStandingTrees(benchmark::State& state) {
    BenchWorld world;
    if (!world.fill<Tree>(state.range(0))) return state.SkipWithError("no room for the chunks");
    for (auto _ : state) {
        for (Chunk* chunk : world.chunks) update_chunk_blocks(*chunk, 1.0f / 240.0f);
    }
    state.counters["blocks"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_BlockPassStandingTrees)->Arg(1'000)->Arg(100'000);

// The same pass when every block is a growing bush that journals an update each step (the
// growth never finishes).
void BM_BlockPassGrowingBushes(benchmark::State& state) {
    BenchWorld world;
    if (!world.fill<Bush>(state.range(0), [](Bush& bush) { bush.growthprogress = -1e9f; })) {
        return state.SkipWithError("no room for the chunks");
    }
    for (auto _ : state) {
        for (Chunk* chunk : world.chunks) update_chunk_blocks(*chunk, 1.0f / 240.0f);
    }
    // One entry per bush: the journal merges the changes of each block.
    reset_committed_change_journal(&host_change_journal());
    state.counters["blocks"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_BlockPassGrowingBushes)->Arg(1'000)->Arg(100'000);

}  // namespace
