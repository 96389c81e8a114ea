// What adding, moving and removing an item stack costs among 1,000 and among 100,000 stacks: each
// touches a fixed number of pool entries, slots and index entries, so the two sizes must cost about
// the same (at most twice). Also the nearest-log search, which visits chunks nearest first.
//
// The stacks lie about one to a tile over as many chunks as they need (1 for 1,000, 98 for
// 100,000), each chunk in one of the eight groups, the way goods spread over a played world. The
// second argument is how many different tiles the operations cycle through: a run of 256 at both
// sizes measures the work an operation does; the whole pool, in a scattered order, shows what cache
// and page misses add on top when every operation lands somewhere cold.
#include <benchmark/benchmark.h>

#include "game/entity/elf.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_spawn.h"
#include "game/item/log.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/id_counters.h"
#include "game/world/group_membership.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

constexpr s64 chunks_per_row = 10;
constexpr chunk_key far_chunk{40, 40};

chunk_key bench_chunk(s64 index) {
    return {index % chunks_per_row, index / chunks_per_row};
}

world_tile bench_tile(s64 stack) {
    const chunk_key key = bench_chunk(stack / chunk_tile_count);
    const s64 local = stack % chunk_tile_count;
    return {key.x * chunk_side_tiles + local % chunk_side_tiles, key.y * chunk_side_tiles + local / chunk_side_tiles};
}

struct ItemBenchWorld {
    IdCounters ids;

    explicit ItemBenchWorld(s64 stacks) {
        init_tilemap(tilemap, ids);
        const s64 chunks = (stacks + chunk_tile_count - 1) / chunk_tile_count;
        for (s64 i = 0; i <= chunks; ++i) {
            // The last chunk lies apart from the others, so that it is simulated by a group of its own.
            Chunk* chunk = init_chunk(i < chunks ? bench_chunk(i) : far_chunk);
            chunk->tiles.fill(TILE_TYPE::GRASS);
            chunk->generation_state = ChunkGenerationState::FINALIZING;
            add_chunk_to_a_group_or_make_a_new_one(*chunk);
            chunk->generation_state = ChunkGenerationState::READY;
        }
        // Kinds in turn, so that a log is one stack in three.
        constexpr ITEM_TYPE kinds[] = {ITEM_TYPE::LOG, ITEM_TYPE::BERRY, ITEM_TYPE::BREAD};
        for (s64 i = 0; i < stacks; ++i) {
            spawn_item_in_world(kinds[i % 3], bench_tile(i), 1 + i % 7, player_id{1});
        }
    }
    ~ItemBenchWorld() {
        shutdown_chunk_groups();
        reset_tilemap_chunk_storage();
        reset_tilemap_chunk_group_storage();
        clear_tilemap(tilemap);
    }

    entity_id add_elf(world_tile tile) {
        ChunkGroup* group = get_chunk_group(tile);
        Elf elf;
        elf.id = allocate_entity_id(ids);
        elf.p = tile_to_world_center(tile);
        const entity_id id = elf.id;
        entity_storage_add(*group->entities, std::move(elf));
        register_entity_in_group(id, group);
        return id;
    }
    // The frame's merge empties the journals; the benchmarks do it now and then so that they stay
    // the size of a frame's changes.
    static void drop_journals() {
        for (ChunkGroup& group : tilemap.groups) reset_committed_change_journal(group.committed_changes.get());
    }
};

// The next of `range(1)` positions. A window smaller than the pool is a run of neighbouring stacks,
// the same memory at both sizes; the whole pool is walked in a scattered order.
s64 next_position(s64 i, const benchmark::State& state) {
    const s64 window = state.range(1);
    if (window < state.range(0)) return (i + 1) % window;
    return (i + 7919) % window;
}

// A new stack of its own player on a tile (no merge), then its final removal.
void BM_ItemSpawnAndRemove(benchmark::State& state) {
    ItemBenchWorld world(state.range(0));
    u64 player = 1000;
    s64 i = 0;
    for (auto _ : state) {
        const ItemSpawnResult result = spawn_log(bench_tile(i), 1, player_id{++player});
        benchmark::DoNotOptimize(remove_item_from_owner(result.id));
        i = next_position(i, state);
    }
}
BENCHMARK(BM_ItemSpawnAndRemove)->Args({1000, 256})->Args({100000, 256})->Args({100000, 100000});

// Goods spawned onto a tile where the player's stack of the kind lies already.
void BM_ItemSpawnMerge(benchmark::State& state) {
    ItemBenchWorld world(state.range(0));
    s64 i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spawn_log(bench_tile(i - i % 3), 1, player_id{1}));
        i = next_position(i, state);
    }
}
BENCHMARK(BM_ItemSpawnMerge)->Args({1000, 256})->Args({100000, 256})->Args({100000, 100000});

// A stack picked up by an elf worker and put down again through the transactional transfer, the
// worker standing in the stack's group (one pool) or in another group (two pools).
void transfer_round_trip(benchmark::State& state, bool other_group) {
    ItemBenchWorld world(state.range(0));
    const world_tile elf_tile =
        other_group ? world_tile{far_chunk.x * chunk_side_tiles, far_chunk.y * chunk_side_tiles} : bench_tile(5);
    const ItemOwner elf = entity_item_owner(world.add_elf(elf_tile));
    const item_id id = get_item_pool(get_chunk_group(bench_tile(0))->id)->stacks[0].id;
    const ItemOwner ground = chunk_group_item_owner(get_chunk_group(bench_tile(0))->id);
    s64 moves = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(transfer_item_between_owners(id, elf, std::nullopt));
        benchmark::DoNotOptimize(transfer_item_between_owners(id, ground, bench_tile(0)));
        if (++moves % 4096 == 0) ItemBenchWorld::drop_journals();
    }
    state.SetLabel(get_chunk_group(elf_tile) == get_chunk_group(bench_tile(0)) ? "one pool" : "two pools");
}
void BM_ItemTransferWithinPool(benchmark::State& state) {
    transfer_round_trip(state, false);
}
void BM_ItemTransferBetweenPools(benchmark::State& state) {
    transfer_round_trip(state, true);
}
BENCHMARK(BM_ItemTransferWithinPool)->Args({1000, 1})->Args({100000, 1});
BENCHMARK(BM_ItemTransferBetweenPools)->Args({1000, 1})->Args({100000, 1});

// The nearest log found and reserved, then released: one pass over the logs on the ground.
void BM_ItemFindBestLog(benchmark::State& state) {
    ItemBenchWorld world(state.range(0));
    s64 i = 0;
    for (auto _ : state) {
        const std::optional<item_id> id = find_best_log(bench_tile(i));
        if (id) clear_item_state(*get_item(*id), ITEM_STATE::RESERVED);
        i = next_position(i, state);
    }
}
BENCHMARK(BM_ItemFindBestLog)->Args({1000, 256})->Args({100000, 256});

}  // namespace
