// What finding an entity by id costs in a chunk group's storage, and what adding and removing one
// costs: the lookups of the journal writers, the hunts and the destroys run once per entity step.
#include <benchmark/benchmark.h>

#include <memory>

#include "game/entity/entity_storage.h"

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

}  // namespace
