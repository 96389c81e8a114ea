// What finding an entity by id costs in a chunk group's storage, and what adding and removing one
// costs: the lookups of the journal writers, the hunts and the destroys run once per entity step.
// And what one wander step of an animal costs, path searches and journalling included: a group
// steps 240 times a second, so a thousand animals must stay well inside a millisecond a step.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/random.h"
#include "game/entity/cow.h"
#include "game/entity/entity_spawn.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/id_counters.h"
#include "game/world/group_membership.h"
#include "game/world/tilemap.h"

namespace {

// Cows, elf workers and pigs in turn, ids 1 to count.
std::unique_ptr<EntityStorage> filled_storage(u64 count) {
    auto storage = std::make_unique<EntityStorage>();
    for (u64 id = 1; id <= count; ++id) {
        switch (id % 3) {
            case 0: {
                Cow cow;
                cow.id = entity_id{id};
                entity_storage_add(*storage, std::move(cow));
                break;
            }
            case 1: {
                Elf elf;
                elf.id = entity_id{id};
                entity_storage_add(*storage, std::move(elf));
                break;
            }
            default: {
                Pig pig;
                pig.id = entity_id{id};
                entity_storage_add(*storage, std::move(pig));
                break;
            }
        }
    }
    return storage;
}

void BM_FindEntityById(benchmark::State& state) {
    const u64 count = static_cast<u64>(state.range(0));
    auto storage = filled_storage(count);
    u64 id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(find_entity_in_storage_by_id(*storage, entity_id{id}));
        id = id % count + 1;
    }
}
BENCHMARK(BM_FindEntityById)->Arg(100)->Arg(10000);

void BM_RemoveAndAddEntity(benchmark::State& state) {
    const u64 count = static_cast<u64>(state.range(0));
    auto storage = filled_storage(count);
    u64 id = 3;  // cows only, so the re-add goes to the same kind
    for (auto _ : state) {
        remove_entity_from_storage(*storage, entity_id{id});
        Cow cow;
        cow.id = entity_id{id};
        entity_storage_add(*storage, std::move(cow));
        id = id + 3 > count ? 3 : id + 3;
    }
}
BENCHMARK(BM_RemoveAndAddEntity)->Arg(100)->Arg(10000);

// The world store with one READY chunk of grass in a group, for the length of one benchmark run.
struct BenchWorld {
    IdCounters ids;
    Chunk* chunk = nullptr;

    BenchWorld() {
        init_tilemap(tilemap, ids);
        chunk = init_chunk({0, 0});
        chunk->tiles.fill(TILE_TYPE::GRASS);
        chunk->generation_state = ChunkGenerationState::FINALIZING;
        add_chunk_to_a_group_or_make_a_new_one(*chunk);
        chunk->generation_state = ChunkGenerationState::READY;
    }
    ~BenchWorld() {
        shutdown_chunk_groups();
        reset_tilemap_chunk_storage();
        reset_tilemap_chunk_group_storage();
        clear_tilemap(tilemap);
    }
};

// One step of every animal of a chunk, as the group tick runs it; the journal is emptied once a
// simulated second as the frame's merge would.
void BM_CowWanderStep(benchmark::State& state) {
    BenchWorld world;
    random_reset_thread_state();
    const s64 count = state.range(0);
    for (s64 i = 0; i < count; ++i) {
        spawn_cow(player_id{}, {static_cast<f32>(64 + (i * 37) % 900), static_cast<f32>(64 + (i * 53) % 900)});
    }
    const f32 dt = 1.0f / 240.0f;
    s64 steps = 0;
    for (auto _ : state) {
        stored_cows(*world.chunk->group->entities).for_each([dt](Cow& cow, BucketSlot) { update(cow, dt); });
        if (++steps % 240 == 0) reset_committed_change_journal(world.chunk->group->committed_changes.get());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CowWanderStep)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
