// The colony at work in a full world: 4096 generated chunks and 32 players, stepped as the
// server's frame steps them, in frames of 10 ms: the timetable reconciliation (seeking for idle
// workers), craft scheduling, the crossers pass, the group ticks between the barriers (the elf pass
// under the world mutex), the journal merge and the stockpile hauling pass. "speedup" is simulated
// time over real time for all frames; "steady_speedup" the same after the first simulated second,
// in which every worker plans its first walk at once in a world whose chunk regions and routes are
// still to be worked out (several times the cost of a later frame).
//
// - colony/working/N: N elf workers, each beside a bush, their owners' queues holding gather tasks
//   at that bush and the next ones; "working" counts the workers holding a task at the end.
// - colony/idle: 1,000 elf workers whose owners' queues hold 10,000 build sites that wait for logs
//   no one has, beside 10,000 loose stacks that no stockpile has room for. It steps 20 simulated
//   seconds, so the 10 s delay of the waiting hauls runs out twice and the scans it wakes count.
// - colony/log_wake/N/D: what one felled tree's logs cost the waking of the hauls that wait for
//   logs, where four of the 32 players keep N wall sites between them (N build and N haul tasks) and
//   nobody has an idle worker to send: the players of a busy world who left their sites behind.
//   With D 1 every haul waits out the delay of a failed search each time, as when the owners'
//   workers looked for logs in vain since the last tree; with D 0 their delays are lifted already.
// - colony/chunk_wake/E: what a generated chunk taken in costs the waking of every player's idle
//   elf workers, E workers of 32 players with nothing queued.
// - colony/chunk_release/N: the last step of a stored chunk's hydration, which lets go of what no
//   restored task accounts for, where four of the 32 players keep N wall sites (2N tasks) and the
//   chunk's group holds 10,000 loose stacks and 1,000 workers; as each chunk a player comes to.
// - colony/log_search/S: a haul's search for the nearest free log, from a player's home, with one
//   log lying in each of S chunks spread over the world (the logs of felled trees lie where they
//   fell), none of them near.
// - colony/reconcile_asleep/E: a frame's reconciliation of the timetables at night, E workers of
//   32 players each asleep in a bed of its own.
// - colony/deposit_refused/K: an exchange deposit the player cannot cover, among 10,000 loose
//   berry stacks of 32 players: of berries (K 1), whose stacks it looks through, or of logs (K 5),
//   which nobody has.
// - colony/player_wake/E: what a command that makes a player's tasks costs the waking of that
//   player's idle workers, for a player with none among E workers of the others, while no entity
//   storage changes.
// - colony/bed_search/B: one elf worker's choice of a bed as it goes to sleep, among 1,000 workers
//   of 32 players each with B standing beds beside its workers (256 a player: 8,192 beds in the
//   world); with B 0 nobody has a bed, and every worker whose bedtime comes looks again each 300
//   world-clock seconds.
//
// The world store is global: when the whole-world benchmark of this program has built its world
// already, these cases take that world over. Each case removes its players and workers again.
#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <vector>

#include "engine/platform/clock.h"
#include "game/block/bed.h"
#include "game/block/block_placement.h"
#include "game/block/block_spawn.h"
#include "game/block/block_storage.h"
#include "game/entity/elf_sleep.h"
#include "game/entity/entity_removal.h"
#include "game/entity/entity_spawn.h"
#include "game/entity/entity_storage.h"
#include "game/exchange/exchange.h"
#include "game/exchange/exchange_deposit.h"
#include "game/item/item_pool.h"
#include "game/item/item_search.h"
#include "game/item/item_spawn.h"
#include "game/production/craft_scheduling.h"
#include "game/production/stockpile_hauling.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/construction_commands.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/id_counters.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/timetable_reconciliation.h"
#include "game/simulation/world_clock.h"
#include "game/task/buildsite_haul_task.h"
#include "game/task/gather_task.h"
#include "game/task/idle_elf_wake.h"
#include "game/task/task_manager.h"
#include "game/world/chunk_integration.h"
#include "game/world/group_membership.h"
#include "game/world/tile_chance.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/network/debug_requests.h"
#include "targets/server/adapters/persistence/chunk_hydration.h"

namespace {

constexpr s64 world_side_chunks = 64;
constexpr s64 player_total = 32;
constexpr s64 tasks_per_elf = 4;
constexpr f64 frame_s = 0.01;
constexpr u64 first_player = 3001;

IdCounters colony_bench_ids;
s64 colony_frame_number = 0;

struct ColonyWorldTeardown {
    ~ColonyWorldTeardown() { shutdown_chunk_groups(); }
};

void ensure_world() {
    if (!tilemap.chunk_table.empty()) return;
    static ColonyWorldTeardown teardown;
    init_world_tile_chance(1337);
    init_tilemap(tilemap, colony_bench_ids);
    for (s64 y = -world_side_chunks / 2; y < world_side_chunks / 2; ++y) {
        for (s64 x = -world_side_chunks / 2; x < world_side_chunks / 2; ++x) generate_and_integrate_chunk({x, y});
    }
}

player_id bench_player(s64 p) {
    return player_id{first_player + static_cast<u64>(p)};
}

// Players with a timetable of WORK all day.
void add_players() {
    world_clock = world_clock_defaults();
    world_clock_set_day_phase(world_clock, 8 * world_clock_hour_seconds);
    for (s64 p = 0; p < player_total; ++p) {
        Player player = player_defaults();
        player.id = bench_player(p);
        player.timetable.schema_version = player_timetable_schema_version;
        player.timetable.slots.fill(ELF_TIMETABLE_ACTIVITY::WORK);
        player.task_manager = std::make_unique<TaskManager>();
        init_task_manager(*player.task_manager);
        add_player(std::move(player));
    }
}

// Each player works in its own part of the world, 8 by 16 chunks.
s64 region_of(world_tile tile) {
    const chunk_key key = chunk_key_of_tile(tile, 0);
    return (key.y + world_side_chunks / 2) / 16 * 8 + (key.x + world_side_chunks / 2) / 8;
}

std::vector<std::vector<Bush*>> bushes_by_region() {
    std::vector<std::vector<Bush*>> bushes(static_cast<std::size_t>(player_total));
    for (const std::unique_ptr<Chunk>& chunk : tilemap.chunks) {
        if (!chunk || !chunk->blocks || !chunk->group) continue;
        stored_bushes(*chunk->blocks).for_each([&](Bush& bush, BucketSlot) {
            bushes[static_cast<std::size_t>(region_of(bush.pos))].push_back(&bush);
        });
    }
    return bushes;
}

s64 elves_of(s64 total, s64 p) {
    return total / player_total + (p < total % player_total ? 1 : 0);
}

// The tiles an elf may stand on beside a bush, nearest first within each direction: the 1-4 tiles
// east first (so a small colony stands as it always did), then west, south and north.
constexpr world_tile spots_beside_bush[] = {
    {1, 0}, {2, 0}, {3, 0}, {4, 0}, {-1, 0}, {-2, 0}, {-3, 0}, {-4, 0},
    {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, -1}, {0, -2}, {0, -3}, {0, -4},
};

// An elf beside every bush (a bush serving several workers when the region runs short), its
// owner's queue holding gather tasks at that bush and the next ones.
std::vector<entity_id> place_working_elves(s64 total) {
    std::vector<entity_id> placed;
    const std::vector<std::vector<Bush*>> bushes_of = bushes_by_region();
    for (s64 p = 0; p < player_total; ++p) {
        Player* player = get_player(bench_player(p));
        const std::vector<Bush*>& bushes = bushes_of[static_cast<std::size_t>(p)];
        const s64 wanted = elves_of(total, p);
        s64 made = 0;
        for (std::size_t i = 0; made < wanted && i < bushes.size() * std::size(spots_beside_bush); ++i) {
            const Bush* bush = bushes[i % bushes.size()];
            const world_tile spot = spots_beside_bush[i / bushes.size()];
            const world_tile beside{bush->pos.x + spot.x, bush->pos.y + spot.y};
            if (!is_traversable(beside)) continue;
            const EntitySpawnResult spawned = spawn_entity<Elf>(player->id, tile_to_world_center(beside));
            if (!spawned.ok) continue;
            placed.push_back(spawned.id);
            for (s64 t = 0; t < tasks_per_elf; ++t) {
                const Bush* target = bushes[(i + static_cast<std::size_t>(t)) % bushes.size()];
                GatherTask task;
                init_task_header(task, player->id, task_id{});
                task.location = target->pos;
                task.bushid = target->id;
                task_add_root(player->task_manager.get(), task);
            }
            ++made;
        }
    }
    return placed;
}

// A free grass tile of the region, walking a row from its corner; none when the row is full.
std::vector<world_tile> free_tiles(s64 p, s64 count) {
    const s64 left = (p % 8) * 8 * chunk_side_tiles - world_side_chunks / 2 * chunk_side_tiles;
    const s64 top = (p / 8) * 16 * chunk_side_tiles - world_side_chunks / 2 * chunk_side_tiles;
    std::vector<world_tile> tiles;
    for (s64 y = top; y < top + 16 * chunk_side_tiles && static_cast<s64>(tiles.size()) < count; ++y) {
        for (s64 x = left; x < left + 8 * chunk_side_tiles && static_cast<s64>(tiles.size()) < count; ++x) {
            if (can_place_block_at(world_tile{x, y})) tiles.push_back({x, y});
        }
    }
    return tiles;
}

// Idle workers, wall sites waiting for logs, and loose berries that no stockpile takes.
std::vector<entity_id> place_idle_colony(s64 elves, s64 sites, s64 stacks) {
    std::vector<entity_id> placed;
    for (s64 p = 0; p < player_total; ++p) {
        const player_id owner = bench_player(p);
        const s64 my_elves = elves_of(elves, p);
        const s64 my_sites = elves_of(sites, p);
        const s64 my_stacks = elves_of(stacks, p);
        const std::vector<world_tile> tiles = free_tiles(p, my_elves + my_sites + my_stacks);
        std::size_t next = 0;
        for (s64 i = 0; i < my_sites && next < tiles.size(); ++i) {
            enqueue_authoritative_game_command(owner, make_place_wall_command(tiles[next++]));
        }
        drain_authoritative_game_commands();
        for (s64 i = 0; i < my_stacks && next < tiles.size(); ++i) {
            spawn_item_in_world(ITEM_TYPE::BERRY, tiles[next++], 1, owner);
        }
        for (s64 i = 0; i < my_elves && next < tiles.size(); ++i) {
            const EntitySpawnResult spawned = spawn_entity<Elf>(owner, tile_to_world_center(tiles[next++]));
            if (spawned.ok) placed.push_back(spawned.id);
        }
    }
    commit_authoritative_world_changes();
    return placed;
}

void step_colony_frame() {
    reconcile_all_player_timetables(server_world_clock_time());
    drain_authoritative_game_commands();
    schedule_authoritative_workshop_crafts();
    migrate_group_crossers();
    run_chunk_groups(frame_s, ++colony_frame_number);
    commit_authoritative_world_changes();
    schedule_stockpile_hauling();
    advance_world_clock(world_clock, frame_s);
}

void remove_colony(const std::vector<entity_id>& elves) {
    for (const entity_id id : elves) {
        const auto group = tilemap.entity_groups.find(id);
        if (group != tilemap.entity_groups.end()) {
            remove_entity_from_group(tilemap.groups[group->second.value - 1], id);
        }
    }
    commit_authoritative_world_changes();
    deinit_authoritative_players();
}

constexpr s64 first_second_frames = 100;

void run_frames(benchmark::State& state, const std::vector<entity_id>& elves) {
    s64 frames = 0;
    const f64 start = monotonic_seconds();
    f64 steady_start = start;
    for (auto _ : state) {
        step_colony_frame();
        if (++frames == first_second_frames) steady_start = monotonic_seconds();
    }
    const f64 end = monotonic_seconds();
    const f64 real_s = end - start;
    const f64 steady_s = end - steady_start;
    s64 working = 0;
    for (const ChunkGroup* group : tilemap.active_groups) {
        stored_elves(*group->entities).for_each([&](const Elf& elf, BucketSlot) {
            if (elf.taskid.value != 0) ++working;
        });
    }
    state.counters["elves"] = static_cast<f64>(elves.size());
    state.counters["working"] = static_cast<f64>(working);
    state.counters["speedup"] = real_s > 0 ? static_cast<f64>(frames) * frame_s / real_s : 0;
    const s64 steady_frames = frames - first_second_frames;
    state.counters["steady_speedup"] =
        steady_frames > 0 && steady_s > 0 ? static_cast<f64>(steady_frames) * frame_s / steady_s : 0;
}

void BM_colony_working(benchmark::State& state) {
    ensure_world();
    add_players();
    const std::vector<entity_id> elves = place_working_elves(state.range(0));
    run_frames(state, elves);
    remove_colony(elves);
}
BENCHMARK(BM_colony_working)
    ->Name("colony/working")
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond);

void BM_colony_idle(benchmark::State& state) {
    ensure_world();
    add_players();
    const std::vector<entity_id> elves = place_idle_colony(1000, 10000, 10000);
    run_frames(state, elves);
    remove_colony(elves);
}
BENCHMARK(BM_colony_idle)->Name("colony/idle")->Iterations(2000)->Unit(benchmark::kMillisecond);

// Wall sites for the first four players, which have no workers: their hauls wait for logs.
void place_waiting_sites(s64 sites) {
    constexpr s64 holders = 4;
    for (s64 p = 0; p < holders; ++p) {
        const s64 mine = sites / holders + (p < sites % holders ? 1 : 0);
        for (const world_tile tile : free_tiles(p, mine)) {
            enqueue_authoritative_game_command(bench_player(p), make_place_wall_command(tile));
        }
        drain_authoritative_game_commands();
    }
    commit_authoritative_world_changes();
}

void delay_waiting_hauls() {
    for_each_player([](Player& player) {
        kind_array<BuildsiteHaulTask>(*player.task_manager->tasks).for_each([](BuildsiteHaulTask& haul, BucketSlot) {
            haul.next_assignment_attempt_time = 1e9;
        });
    });
}

void BM_colony_log_wake(benchmark::State& state) {
    ensure_world();
    add_players();
    place_waiting_sites(state.range(0));
    const bool delayed = state.range(1) != 0;
    for (auto _ : state) {
        if (delayed) {
            state.PauseTiming();
            delay_waiting_hauls();
            state.ResumeTiming();
        }
        notify_idle_korbu_of_available_item(ITEM_TYPE::LOG);
    }
    state.counters["tasks"] = static_cast<f64>(2 * state.range(0));
    remove_colony({});
}
// Idle workers of every player with `beds` standing beds among them, placed on free tiles of the
// player's region.
std::vector<entity_id> place_sleepers(s64 elves, s64 beds) {
    std::vector<entity_id> placed;
    u64 next_bed = 1'000'000'000;
    for (s64 p = 0; p < player_total; ++p) {
        const player_id owner = bench_player(p);
        const s64 my_elves = elves_of(elves, p);
        const std::vector<world_tile> tiles = free_tiles(p, 2 * (my_elves + beds));
        std::size_t next = 0;
        for (s64 i = 0; i < beds && next < tiles.size(); ++i, next += 2) {
            Bed bed;
            bed.id = block_id{next_bed++};
            bed.pos = tiles[next];
            bed.owner_id = owner;
            attach_block_to_world<Bed>(get_chunk(chunk_key_of_tile(bed.pos, 0)), bed);
        }
        for (s64 i = 0; i < my_elves && next < tiles.size(); ++i, next += 2) {
            const EntitySpawnResult spawned = spawn_entity<Elf>(owner, tile_to_world_center(tiles[next]));
            if (spawned.ok) placed.push_back(spawned.id);
        }
    }
    commit_authoritative_world_changes();
    return placed;
}

void BM_colony_bed_search(benchmark::State& state) {
    ensure_world();
    add_players();
    const std::vector<entity_id> elves = place_sleepers(1000, state.range(0));
    std::size_t next = 0;
    s64 found = 0;
    for (auto _ : state) {
        const Bed* bed = find_available_sleep_bed(get_elf(elves[next]));
        found += bed != nullptr ? 1 : 0;
        next = (next + 1) % elves.size();
    }
    state.counters["found"] = static_cast<f64>(found) / static_cast<f64>(state.iterations());
    remove_colony(elves);
}
void BM_colony_chunk_wake(benchmark::State& state) {
    ensure_world();
    add_players();
    const std::vector<entity_id> elves = place_sleepers(state.range(0), 0);
    for (auto _ : state) notify_idle_elves_of_every_player();
    remove_colony(elves);
}
BENCHMARK(BM_colony_chunk_wake)->Name("colony/chunk_wake")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A debug query walks every chunk, item stack and entity of the world, whatever its rectangle: one
// over the whole 4,096-chunk world beside E elf workers, and what it costs of its allowance.
void BM_colony_debug_query(benchmark::State& state) {
    ensure_world();
    add_players();
    const std::vector<entity_id> elves = place_sleepers(state.range(0), 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(build_debug_game_state_snapshot({0, 0}, {3, 3}, bench_player(0)));
    }
    state.counters["cost"] = debug_query_cost();
    remove_colony(elves);
}
BENCHMARK(BM_colony_debug_query)->Name("colony/debug_query")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_colony_chunk_release(benchmark::State& state) {
    ensure_world();
    add_players();
    place_waiting_sites(state.range(0));
    const std::vector<entity_id> elves = place_idle_colony(1000, 0, 10000);
    Chunk* chunk = get_chunk(chunk_key_of_tile(free_tiles(0, 1).front(), 0));
    for (auto _ : state) release_stale_chunk_reservations(*chunk);
    state.counters["tasks"] = static_cast<f64>(2 * state.range(0));
    remove_colony(elves);
}
BENCHMARK(BM_colony_chunk_release)->Name("colony/chunk_release")->Arg(1000)->Arg(13500)->Unit(benchmark::kMillisecond);

void BM_colony_log_search(benchmark::State& state) {
    ensure_world();
    const s64 spread = state.range(0);
    std::vector<item_id> logs;
    for (s64 i = 0; i < spread; ++i) {
        const s64 side = world_side_chunks;
        const chunk_key key{(i * 7919) % side - side / 2, (i * 104729 / side) % side - side / 2};
        for (s64 t = 0; t < chunk_tile_count; ++t) {
            const world_tile tile{key.x * chunk_side_tiles + t % chunk_side_tiles,
                                  key.y * chunk_side_tiles + t / chunk_side_tiles};
            if (!can_place_block_at(tile)) continue;
            const ItemSpawnResult spawned = spawn_item_in_world(ITEM_TYPE::LOG, tile, 1, player_id{});
            if (spawned.ok) logs.push_back(spawned.id);
            break;
        }
    }
    commit_authoritative_world_changes();
    const world_tile home{0, 0};
    for (auto _ : state) {
        const std::optional<item_id> found = find_best_item(ITEM_TYPE::LOG, home, 1);
        state.PauseTiming();
        if (found) clear_item_state(*get_item_raw(*found), ITEM_STATE::RESERVED);
        commit_authoritative_world_changes();
        state.ResumeTiming();
    }
    state.counters["logs"] = static_cast<f64>(logs.size());
}
BENCHMARK(BM_colony_log_search)->Name("colony/log_search")->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_colony_reconcile_asleep(benchmark::State& state) {
    ensure_world();
    add_players();
    for_each_player([](Player& player) { player.timetable.slots.fill(ELF_TIMETABLE_ACTIVITY::SLEEP); });
    const std::vector<entity_id> elves = place_sleepers(state.range(0), state.range(0) / player_total);
    reconcile_all_player_timetables(server_world_clock_time());  // every worker goes to bed
    commit_authoritative_world_changes();
    for (auto _ : state) reconcile_all_player_timetables(server_world_clock_time());
    s64 asleep = 0;
    for (const entity_id id : elves) asleep += get_elf(id)->taskid.value != 0 ? 1 : 0;
    state.counters["asleep"] = static_cast<f64>(asleep);
    commit_authoritative_world_changes();
    remove_colony(elves);
}
BENCHMARK(BM_colony_reconcile_asleep)
    ->Name("colony/reconcile_asleep")
    ->Arg(1024)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond);

void BM_colony_deposit_refused(benchmark::State& state) {
    ensure_world();
    add_players();
    const std::vector<entity_id> elves = place_idle_colony(0, 0, 10000);
    Exchange exchange;
    exchange.id = block_id{1};
    const auto kind = static_cast<ITEM_TYPE>(state.range(0));
    Player* player = get_player(bench_player(0));
    s64 refused = 0;
    for (auto _ : state) refused += create_exchange_deposit_tasks(&exchange, player, kind, s64{1} << 40) ? 0 : 1;
    state.counters["refused"] = static_cast<f64>(refused) / static_cast<f64>(state.iterations());
    remove_colony(elves);
}
BENCHMARK(BM_colony_deposit_refused)->Name("colony/deposit_refused")->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_colony_player_wake(benchmark::State& state) {
    ensure_world();
    add_players();
    const std::vector<entity_id> elves = place_sleepers(state.range(0), 0);
    Player newcomer = player_defaults();
    newcomer.id = bench_player(player_total);
    Player* player = add_player(std::move(newcomer));
    for (auto _ : state) notify_idle_elf_of_new_task(player);
    remove_colony(elves);
}
BENCHMARK(BM_colony_player_wake)->Name("colony/player_wake")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_colony_bed_search)->Name("colony/bed_search")->Arg(0)->Arg(8)->Arg(256)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_colony_log_wake)
    ->Name("colony/log_wake")
    ->Args({1000, 0})
    ->Args({13500, 0})
    ->Args({13500, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
