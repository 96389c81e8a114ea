// Chunk generation as a generation worker runs it: the terrain of 1024 tiles (four at a time, five
// octaves), population with its neighbour tests, and the animals' ids. The whole job should stay
// within half a millisecond per chunk. Chunks far from the origin are half water, those near it
// nearly all land (the most trees and neighbour tests), so both kinds are measured.
#include <benchmark/benchmark.h>

#include <memory>

#include "game/block/block_storage.h"
#include "game/entity/entity_storage.h"
#include "game/world/chunk.h"
#include "game/world/chunk_generation.h"
#include "game/world/chunk_population.h"
#include "game/world/terrain.h"
#include "game/world/tile_chance.h"

namespace {

// A fresh chunk that is in no world store: population with id 0 touches nothing shared.
std::unique_ptr<Chunk> fresh_chunk(chunk_key key) {
    auto chunk = std::make_unique<Chunk>();
    chunk->key = key;
    chunk->generation_state = ChunkGenerationState::GENERATING_TILES;
    return chunk;
}

chunk_key bench_key(benchmark::State& state, s64 iteration) {
    // Walk a row of chunks so the noise sees new coordinates each time.
    const s64 base = state.range(0);
    return {base + iteration % 64, base / 2 + (iteration / 64) % 64};
}

void BM_GenerateAndPopulateChunk(benchmark::State& state) {
    init_world_tile_chance(1337);
    s64 iteration = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Chunk> chunk = fresh_chunk(bench_key(state, iteration++));
        ChunkGenerationWork work = make_chunk_generation_work(chunk.get(), 0.0);
        state.ResumeTiming();
        run_chunk_generation_job(work);
        benchmark::DoNotOptimize(work.chunk->tiles.data());
        state.PauseTiming();
        work = {};
        chunk.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
// Near the origin (all land) and far out (half water).
BENCHMARK(BM_GenerateAndPopulateChunk)->Arg(-8)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_GenerateChunkTiles(benchmark::State& state) {
    Chunk chunk;
    s64 iteration = 0;
    for (auto _ : state) {
        chunk.key = bench_key(state, iteration++);
        generate_chunk_tiles(chunk);
        benchmark::DoNotOptimize(chunk.tiles.data());
    }
    state.SetItemsProcessed(state.iterations() * chunk_tile_count);
}
BENCHMARK(BM_GenerateChunkTiles)->Arg(-8)->Unit(benchmark::kMicrosecond);

void BM_ProceduralTerrainType(benchmark::State& state) {
    s64 x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(procedural_terrain_type({x, x / 3}));
        x += 7;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProceduralTerrainType);

}  // namespace
