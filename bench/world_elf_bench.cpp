// Elf workers at work in a full world: 4096 generated chunks, 32 players with 1,000 elf workers
// between them, each player's queue holding gather tasks at the world's bushes. A frame is what the
// server's frame does for them: the timetable reconciliation (seeking for idle workers), the
// crossers pass, the group ticks between the barriers (the elf pass under the world mutex) and the
// merge of the journals, in frames of 10 ms. "speedup" is simulated time over real time; "working"
// the elf workers holding a task at the end, "gathered" the gather tasks finished.
//
// The world store is global: when the whole-world benchmark of this program has built its world
// already, these cases take that world over instead of generating a second one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/platform/clock.h"
#include "game/block/block_storage.h"
#include "game/entity/entity_spawn.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/id_counters.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/timetable_reconciliation.h"
#include "game/simulation/world_clock.h"
#include "game/task/gather_task.h"
#include "game/task/task_manager.h"
#include "game/world/chunk_integration.h"
#include "game/world/group_membership.h"
#include "game/world/tile_chance.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

constexpr s64 world_side_chunks = 64;
constexpr s64 player_total = 32;
constexpr s64 elf_total = 1000;
constexpr s64 tasks_per_elf = 4;
constexpr f64 frame_s = 0.01;

IdCounters elf_bench_ids;
bool elves_placed = false;
s64 elf_frame_number = 0;

struct ElfWorldTeardown {
    ~ElfWorldTeardown() { shutdown_chunk_groups(); }
};

void ensure_world() {
    if (!tilemap.chunk_table.empty()) return;
    static ElfWorldTeardown teardown;
    init_world_tile_chance(1337);
    init_tilemap(tilemap, elf_bench_ids);
    for (s64 y = -world_side_chunks / 2; y < world_side_chunks / 2; ++y) {
        for (s64 x = -world_side_chunks / 2; x < world_side_chunks / 2; ++x) generate_and_integrate_chunk({x, y});
    }
}

std::vector<Bush*> world_bushes() {
    std::vector<Bush*> bushes;
    for (const std::unique_ptr<Chunk>& chunk : tilemap.chunks) {
        if (!chunk || !chunk->blocks || !chunk->group) continue;
        stored_bushes(*chunk->blocks).for_each([&](Bush& bush, BucketSlot) { bushes.push_back(&bush); });
    }
    return bushes;
}

// Players with a timetable of WORK all day; an elf beside every bush, its owner's queue holding
// gather tasks at that bush and the next ones.
void place_elves() {
    if (elves_placed) return;
    elves_placed = true;
    for (s64 p = 1; p <= player_total; ++p) {
        Player player = player_defaults();
        player.id = player_id{static_cast<u64>(1000 + p)};
        player.timetable.schema_version = player_timetable_schema_version;
        player.timetable.slots.fill(ELF_TIMETABLE_ACTIVITY::WORK);
        player.task_manager = std::make_unique<TaskManager>();
        init_task_manager(*player.task_manager);
        add_player(std::move(player));
    }
    // Each player works in its own part of the world, 8 by 16 chunks, among that part's bushes.
    std::vector<std::vector<Bush*>> bushes_of(static_cast<std::size_t>(player_total));
    for (Bush* bush : world_bushes()) {
        const chunk_key key = chunk_key_of_tile(bush->pos, 0);
        const s64 column = (key.x + world_side_chunks / 2) / 8;
        const s64 row = (key.y + world_side_chunks / 2) / 16;
        bushes_of[static_cast<std::size_t>(row * 8 + column)].push_back(bush);
    }
    for (s64 p = 0; p < player_total; ++p) {
        const player_id owner{static_cast<u64>(1000 + 1 + p)};
        Player* player = get_player(owner);
        const std::vector<Bush*>& bushes = bushes_of[static_cast<std::size_t>(p)];
        const s64 elves = elf_total / player_total + (p < elf_total % player_total ? 1 : 0);
        s64 placed = 0;
        for (std::size_t i = 0; i < bushes.size() && placed < elves; ++i) {
            const world_tile beside{bushes[i]->pos.x + 1, bushes[i]->pos.y};
            if (!is_traversable(beside) || !spawn_entity<Elf>(owner, tile_to_world_center(beside)).ok) continue;
            for (s64 t = 0; t < tasks_per_elf; ++t) {
                const Bush* bush = bushes[(i + static_cast<std::size_t>(t)) % bushes.size()];
                GatherTask task;
                init_task_header(task, owner, task_id{});
                task.location = bush->pos;
                task.bushid = bush->id;
                task_add_root(player->task_manager.get(), task);
            }
            ++placed;
        }
    }
}

void step_elf_frame() {
    reconcile_all_player_timetables(server_world_clock_time());
    migrate_group_crossers();
    run_chunk_groups(frame_s, ++elf_frame_number);
    commit_authoritative_world_changes();
    advance_world_clock(world_clock, frame_s);
}

void BM_elf_workers(benchmark::State& state) {
    ensure_world();
    place_elves();
    s64 frames = 0;
    const f64 start = monotonic_seconds();
    for (auto _ : state) {
        step_elf_frame();
        ++frames;
    }
    const f64 real_s = monotonic_seconds() - start;
    s64 elves = 0;
    s64 working = 0;
    for (const ChunkGroup* group : tilemap.active_groups) {
        stored_elves(*group->entities).for_each([&](const Elf& elf, BucketSlot) {
            ++elves;
            if (elf.taskid.value != 0) ++working;
        });
    }
    s64 queued = 0;
    for_each_player([&](Player& player) {
        if (player.task_manager) queued += static_cast<s64>(player.task_manager->taskqueue.size());
    });
    state.counters["elves"] = static_cast<f64>(elves);
    state.counters["working"] = static_cast<f64>(working);
    state.counters["queued_roots"] = static_cast<f64>(queued);
    state.counters["speedup"] = real_s > 0 ? static_cast<f64>(frames) * frame_s / real_s : 0;
}
BENCHMARK(BM_elf_workers)->Name("world_frame/elf_workers")->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
