// Task lookups and seeking at colony scale: 32 players, each with a long root queue, and 1,000 elf
// workers in a world of 64 generated chunks. "get_task" finds tasks by id among every player's
// storage; "seek_cycle" is what a working elf costs the task code per finished task: complete it,
// let the freed elf seek, assign and start the next one.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_world.h"
#include "engine/log.h"

#include "game/entity/elf.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/id_counters.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_assignment.h"
#include "game/task/task_completion.h"
#include "game/task/task_kinds.h"
#include "game/task/task_manager.h"
#include "game/task/task_seeking.h"
#include "game/world/chunk_group.h"
#include "game/world/chunk_integration.h"
#include "game/world/tile_chance.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

constexpr s64 player_total = 32;
constexpr s64 elf_total = 1000;
constexpr s64 world_side_chunks = 8;
constexpr s64 tasks_per_player = 3000;

IdCounters bench_ids;
std::vector<entity_id> elves;
std::vector<task_id> all_tasks;

struct WorldTeardown {
    ~WorldTeardown() { shutdown_chunk_groups(); }
};

player_id player_of(s64 index) {
    return player_id{static_cast<u64>(index % player_total + 1)};
}

void queue_gather_tasks(Player& player, s64 count) {
    for (s64 i = 0; i < count; ++i) {
        GatherTask task;
        init_task_header(task, player.id, task_id{});
        task.location = {i % 200, (i / 200) % 200};
        all_tasks.push_back(task_add_root(player.task_manager.get(), task)->id);
    }
}

void add_elf(s64 index) {
    elves.push_back(add_bench_elf(bench_ids, world_tile{index % 200, (index / 200) % 200}, player_of(index)));
}

void build_colony() {
    static bool built = false;
    if (built) return;
    built = true;
    static WorldTeardown teardown;
    context_adopt_logger(LoggerContext{});  // no category lines: the console would be most of the cost
    init_world_tile_chance(1337);
    init_tilemap(tilemap, bench_ids);
    for (s64 y = 0; y < world_side_chunks; ++y) {
        for (s64 x = 0; x < world_side_chunks; ++x) generate_and_integrate_chunk({x, y});
    }
    for (s64 p = 0; p < player_total; ++p) {
        Player player = player_defaults();
        player.id = player_of(p);
        player.timetable.schema_version = player_timetable_schema_version;
        player.timetable.slots.fill(ELF_TIMETABLE_ACTIVITY::WORK);
        player.task_manager = std::make_unique<TaskManager>();
        init_task_manager(*player.task_manager);
        queue_gather_tasks(*add_player(std::move(player)), tasks_per_player);
    }
    for (s64 i = 0; i < elf_total; ++i) add_elf(i);
}

void BM_get_task(benchmark::State& state) {
    build_colony();
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(get_task(all_tasks[next]));
        next = (next + 7919) % all_tasks.size();
    }
    state.counters["tasks"] = static_cast<f64>(all_tasks.size());
}
BENCHMARK(BM_get_task)->Name("task/get_task");

void BM_seek_cycle(benchmark::State& state) {
    build_colony();
    std::size_t next = 0;
    s64 cycles = 0;
    for (auto _ : state) {
        Elf* elf = get_elf(elves[next]);
        next = (next + 1) % elves.size();
        if (elf->taskid.value == 0) {
            elf_seek_task(elf);
        } else {
            Task* task = get_task(elf->taskid);
            task_start(task);
            task_complete(task, elf->id);  // frees the elf, which seeks and takes the next root
        }
        if (elf->taskid.value == 0) {  // a player's queue ran dry: give it more work
            state.PauseTiming();
            queue_gather_tasks(*get_player(elf->owner_id), tasks_per_player);
            state.ResumeTiming();
        }
        ++cycles;
    }
    state.SetItemsProcessed(cycles);
}
BENCHMARK(BM_seek_cycle)->Name("task/seek_cycle");

}  // namespace
