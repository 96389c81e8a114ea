// A full world stepped as the server's simulate phase steps it: 4096 generated chunks in the eight
// groups, frames of 10 ms (the crossers pass, the group tick between the barriers, the merge of
// the journals). "speedup" is simulated time over real time; "rss_mib" the resident memory after
// the world was built. A second case steps the same world with its blocks at rest, to show that a
// block with nothing to do costs nothing per step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "engine/platform/clock.h"
#include "game/block/block_storage.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/id_counters.h"
#include "game/world/chunk_integration.h"
#include "game/world/group_membership.h"
#include "game/world/tile_chance.h"
#include "game/world/tilemap.h"

namespace {

constexpr s64 world_side_chunks = 64;
constexpr f64 frame_s = 0.01;

IdCounters bench_ids;
bool world_built = false;
s64 frame_number = 0;

f64 resident_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// The group threads wait at the start barrier until they are stopped; the world store's own
// destruction at exit would wait for them for ever.
struct WorldTeardown {
    ~WorldTeardown() { shutdown_chunk_groups(); }
};

// Built once for the process: generating 4096 chunks takes longer than stepping them.
void build_world() {
    if (world_built) {
        return;
    }
    world_built = true;
    static WorldTeardown teardown;
    init_world_tile_chance(1337);
    init_tilemap(tilemap, bench_ids);
    for (s64 y = -world_side_chunks / 2; y < world_side_chunks / 2; ++y) {
        for (s64 x = -world_side_chunks / 2; x < world_side_chunks / 2; ++x) {
            generate_and_integrate_chunk({x, y});
        }
    }
}

struct WorldCounts {
    s64 chunks = 0;
    s64 blocks = 0;
    s64 animals = 0;
};

WorldCounts count_world() {
    WorldCounts counts;
    for (const ChunkGroup* group : tilemap.active_groups) {
        counts.animals += group->entities->count;
        for (chunk_key key : group->chunks) {
            ++counts.chunks;
            counts.blocks += get_chunk(key)->blocks->count;
        }
    }
    return counts;
}

// Seconds spent per phase since the last report, and the slowest group's tick in each frame.
struct PhaseTimes {
    f64 migrate_s = 0;
    f64 groups_s = 0;
    f64 commit_s = 0;
    f64 slowest_group_s = 0;
};
PhaseTimes phase_times;

void step_frame() {
    const f64 start = monotonic_seconds();
    migrate_group_crossers();
    const f64 migrated = monotonic_seconds();
    run_chunk_groups(frame_s, ++frame_number);
    const f64 stepped = monotonic_seconds();
    commit_authoritative_world_changes();
    phase_times.migrate_s += migrated - start;
    phase_times.groups_s += stepped - migrated;
    phase_times.commit_s += monotonic_seconds() - stepped;
    f64 slowest_ms = 0;
    for (const ChunkGroup& group : tilemap.groups) {
        slowest_ms = std::max(slowest_ms, group.perf_total_ms);
    }
    phase_times.slowest_group_s += slowest_ms / 1000.0;
}

void report(benchmark::State& state, f64 real_s, s64 frames) {
    WorldCounts counts = count_world();
    state.counters["chunks"] = static_cast<f64>(counts.chunks);
    state.counters["blocks"] = static_cast<f64>(counts.blocks);
    state.counters["animals"] = static_cast<f64>(counts.animals);
    state.counters["speedup"] = real_s > 0 ? static_cast<f64>(frames) * frame_s / real_s : 0;
    state.counters["rss_mib"] = resident_mib();
    const f64 per_frame_ms = 1000.0 / static_cast<f64>(frames);
    state.counters["migrate_ms"] = phase_times.migrate_s * per_frame_ms;
    state.counters["groups_ms"] = phase_times.groups_s * per_frame_ms;
    state.counters["slowest_group_ms"] = phase_times.slowest_group_s * per_frame_ms;
    state.counters["commit_ms"] = phase_times.commit_s * per_frame_ms;
    phase_times = {};
}

// Steps one frame per iteration and reports the figures of those frames.
void step_timed_frames(benchmark::State& state) {
    phase_times = {};
    s64 frames = 0;
    const f64 start = monotonic_seconds();
    for (auto _ : state) {
        step_frame();
        ++frames;
    }
    report(state, monotonic_seconds() - start, frames);
}

void BM_world_frame(benchmark::State& state) {
    build_world();
    step_timed_frames(state);
}
// The first ten simulated seconds: every generated bush grows until it is grown.
BENCHMARK(BM_world_frame)->Name("world_frame/growing")->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_world_frame_at_rest(benchmark::State& state) {
    build_world();
    // Past ten simulated seconds every bush is grown: only the animals have work left.
    while (tilemap.active_groups.front()->gt < 11.0) {
        step_frame();
    }
    step_timed_frames(state);
}
BENCHMARK(BM_world_frame_at_rest)->Name("world_frame/at_rest")->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace
