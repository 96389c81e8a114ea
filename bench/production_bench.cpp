// The per-frame production passes at colony scale: 4096 grass chunks, 32 players with 1,000 elf
// workers, a stockpile and an idle workshop each, and 2,000 loose logs. "haul_pass" is the stockpile
// hauling pass of a frame once only one player's stockpile has room and the logs near that
// player's elf workers are on their way: every other log is looked at again (its nearest elf
// worker and whether its owner has room) and none is scheduled; "craft_pass"
// is the craft scheduling pass over every chunk when each workshop's only order is already in
// progress. Both run once per frame on the main thread.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_world.h"
#include "engine/log.h"
#include "game/block/block_lookups.h"
#include "game/block/block_spawn.h"
#include "game/entity/elf.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_slot.h"
#include "game/item/item_spawn.h"
#include "game/production/craft_scheduling.h"
#include "game/production/recipe.h"
#include "game/production/stockpile.h"
#include "game/production/stockpile_hauling.h"
#include "game/production/workshop.h"
#include "game/simulation/id_counters.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/task_manager.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "game/world/group_membership.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

constexpr s64 world_side_chunks = 64;
constexpr s64 player_total = 32;
constexpr s64 elf_total = 1000;
constexpr s64 log_total = 2000;
constexpr s64 world_side_tiles = world_side_chunks * 32;

IdCounters bench_ids;
s64 initial_hauls = 0;

struct WorldTeardown {
    ~WorldTeardown() { shutdown_chunk_groups(); }
};

player_id player_of(s64 index) {
    return player_id{static_cast<u64>(index % player_total + 1)};
}

// Spread over the world by a fixed stride, so every group has work.
world_tile spread_tile(s64 index, s64 stride) {
    const s64 n = index * stride;
    return {n % world_side_tiles, (n / world_side_tiles * 7 + index * 13) % world_side_tiles};
}

void add_grass_chunks() {
    for (s64 y = 0; y < world_side_chunks; ++y) {
        for (s64 x = 0; x < world_side_chunks; ++x) {
            Chunk* chunk = init_chunk({x, y});
            chunk->tiles.fill(TILE_TYPE::GRASS);
            chunk->generation_state = ChunkGenerationState::FINALIZING;
            add_chunk_to_a_group_or_make_a_new_one(*chunk);
            chunk->generation_state = ChunkGenerationState::READY;
        }
    }
}

void add_player_with_production(s64 p) {
    Player player = player_defaults();
    player.id = player_of(p);
    player.timetable.schema_version = player_timetable_schema_version;
    player.timetable.slots.fill(ELF_TIMETABLE_ACTIVITY::WORK);
    player.task_manager = std::make_unique<TaskManager>();
    init_task_manager(*player.task_manager);
    add_player(std::move(player));
    const world_tile corner{p * 40 + 5, 1000};
    const s64 side = p == 0 ? 45 : 1;  // the first player's has room for every log there is
    Stockpile* pile = create_stockpile_in_world(player_of(p), corner, {corner.x + side, corner.y + side});
    if (p != 0) {
        ItemSlot full;
        full.pos = corner;
        full.state = ITEM_SLOT_STATE::RESERVED;
        stockpile_store_slot_in_memory(pile, full);
    }
    const world_tile site{corner.x + 10, corner.y + 10};
    const BlockSpawnResult spawned = spawn_workshop(player_of(p), site, WORKSHOP_TYPE::MILL);
    Workshop* mill = get_workshop_globally_raw(spawned.id);
    mill->state = BLOCK_STATE::NONE;
    mill->workshopstate = WORKSHOP_STATE::IDLE;
    CraftOrder order;
    order.id = craftorder_id{static_cast<u64>(p + 1)};
    order.type = CRAFT_ORDER_TYPE::INFINITE;
    order.item_type = ITEM_TYPE::FLOUR;
    order.state = CRAFT_ORDER_STATE::INPROGRESS;
    mill->orders.push_back(order);
}

void add_elf(s64 index) {
    add_bench_elf(bench_ids, spread_tile(index, 4099), player_of(index));
}

void build_colony() {
    static bool built = false;
    if (built) return;
    built = true;
    static WorldTeardown teardown;
    context_adopt_logger(LoggerContext{});
    init_tilemap(tilemap, bench_ids);
    add_grass_chunks();
    for (const RecipeDefinition& definition : make_default_recipe_file().recipes) add_recipe_definition(definition);
    for (s64 p = 0; p < player_total; ++p) add_player_with_production(p);
    for (s64 i = 0; i < elf_total; ++i) add_elf(i);
    for (s64 i = 0; i < log_total; ++i) spawn_item_in_world(ITEM_TYPE::LOG, spread_tile(i, 7919), 3, player_id{});
    initial_hauls = schedule_stockpile_hauling();  // the first player's logs get their hauls
}

void BM_haul_pass(benchmark::State& state) {
    build_colony();
    for (auto _ : state) benchmark::DoNotOptimize(schedule_stockpile_hauling());
    state.counters["logs"] = static_cast<f64>(log_total);
    state.counters["hauled"] = static_cast<f64>(initial_hauls);
    state.counters["owners_with_room"] = static_cast<f64>(stockpiles_with_room_by_owner().size());
}
BENCHMARK(BM_haul_pass)->Name("production/haul_pass")->Unit(benchmark::kMicrosecond);

void BM_craft_pass(benchmark::State& state) {
    build_colony();
    for (auto _ : state) benchmark::DoNotOptimize(schedule_authoritative_workshop_crafts());
    state.counters["chunks"] = static_cast<f64>(world_side_chunks * world_side_chunks);
}
BENCHMARK(BM_craft_pass)->Name("production/craft_pass")->Unit(benchmark::kMicrosecond);

}  // namespace
