#include "game/world/chunk_group.h"

#include <string>
#include <vector>

#include "engine/assert.h"
#include "engine/log.h"
#include "engine/metrics.h"
#include "engine/platform/clock.h"
#include "game/behaviour/hunt_targets.h"
#include "game/block/block_update.h"
#include "game/entity/elf_update.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_pool.h"
#include "game/simulation/committed_change_journal.h"
#include "game/world/simulation_time.h"
#include "game/world/tilemap.h"
#include "game/world/world_lock.h"

ChunkGroup::ChunkGroup()
    : entities(std::make_unique<EntityStorage>()),
      item_pool(std::make_unique<ItemPool>()),
      committed_changes(std::make_unique<CommittedChangeJournal>()) {}

ChunkGroup::~ChunkGroup() = default;

namespace {

bool entity_live(const Entity& entity) {
    return (to_underlying(entity.lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) == 0;
}

// The chunks whose blocks have something to do, in joining order; `validate_chunk_runtime_invariants`
// has confirmed before the start barrier that each record is loaded under its key. A bit that
// another group's elf pass sets meanwhile counts when the walk has not passed its place yet, as a
// scheduled update did when every chunk's list was looked at in turn.
template <class Visit>
void for_each_chunk_with_block_updates(ChunkGroup& group, Visit&& visit) {
    const u32 end = static_cast<u32>(group.chunk_records.size());
    u32 from = 0;
    for (;;) {
        const std::optional<u32> at = next_block_update_chunk(group.block_update_chunks, from, end);
        if (!at) return;
        visit(*group.chunk_records[*at]);
        from = *at + 1;
    }
}

template <class Kind>
void update_live_entities(BucketArray<Kind>& entities, f32 dt) {
    entities.for_each([dt](Kind& entity, BucketSlot) {
        if (entity_live(entity)) {
            update(entity, dt);
        }
    });
}

template <class Kind>
bool any_live_crosser(const ChunkGroup& group, BucketArray<Kind>& entities) {
    return entities.walk_until([&group](Kind& entity, BucketSlot) {
        if (!entity_live(entity)) {
            return false;
        }
        const ChunkGroup* standing = get_chunk_group(entity.p);
        return standing != nullptr && standing != &group;
    });
}

// Whether the next crossers pass has anything to move out of this group's entities.
bool entity_crossers_after_tick(const ChunkGroup& group) {
    EntityStorage& entities = *group.entities;
    return any_live_crosser(group, stored_cows(entities)) || any_live_crosser(group, stored_elves(entities)) ||
           any_live_crosser(group, stored_pigs(entities));
}

// Elf workers reach into other groups (seeking, reservations, task managers), so their steps hold
// the world mutex exclusively: see docs/architecture.md. Most steps only walk on, touching nothing
// but the worker; the groups take those side by side under a shared hold, and the rest, in the
// storage's order, under the exclusive one.
//
// A shared step waits for the lines of the worker's record it reads, then for its running leaf and
// the next tile of its path, whose addresses those lines hold. Both are asked for ahead, the record
// further ahead than what it points to, so that the waits of several workers overlap. The workers
// are listed first, in storage order; a shared step changes no other worker, so the list stays true.
constexpr std::size_t walker_prefetch_distance = 4;

void update_elf_workers(ChunkGroup& group, f32 dt) {
    thread_local std::vector<Elf*> live;
    thread_local std::vector<Elf*> left_for_exclusive;
    live.clear();
    left_for_exclusive.clear();
    {
        SharedWorldLock shared;
        stored_elves(*group.entities).for_each([](Elf& elf, BucketSlot) {
            if (entity_live(elf)) live.push_back(&elf);
        });
        for (std::size_t i = 0; i < live.size(); ++i) {
            if (i + 2 * walker_prefetch_distance < live.size()) {
                prefetch_walking_elf_record(*live[i + 2 * walker_prefetch_distance]);
            }
            if (i + walker_prefetch_distance < live.size()) prefetch_walking_elf(*live[i + walker_prefetch_distance]);
            if (!update_walking_elf(*live[i], dt)) left_for_exclusive.push_back(live[i]);
        }
    }
    if (left_for_exclusive.empty()) return;
    WorldLock lock;
    // Another group's exclusive hold may have ended an elf in between.
    for (Elf* elf : left_for_exclusive) {
        if (entity_live(*elf)) update(*elf, dt);
    }
}

// Main thread, after the end barrier. A group thread cannot count its own pool at the end of its
// tick without the world mutex: until the end barrier another group's exclusive pass may add to
// it, when one of that group's workers starves, fails or is cancelled after crossing into this
// group's chunk and drops what it carries there.
void refresh_counts(ChunkGroup& group) {
    group.perf_chunk_count = static_cast<s64>(group.chunks.size());
    group.perf_entity_count = group.entities->count;
    group.perf_item_count = static_cast<s64>(group.item_pool->stacks.size());
}

void tick_chunk_group(ChunkGroup& group) {
    // Everything this thread records during the tick goes to this group's journal (rule 3 of
    // docs/architecture.md), whichever group the changed object belongs to.
    GroupJournalScope journal_scope(group);
    const f64 tick_start = monotonic_seconds();
    group.accumulator += group.frame_dt;

    f64 pass_start = monotonic_seconds();
    pre_update_chunk_group(group);
    group.perf_pre_ms = perf_elapsed_ms(pass_start);

    const f64 step = chunk_group_step_seconds();
    const f32 dt = chunk_group_update_dt();
    s64 steps = 0;
    pass_start = monotonic_seconds();
    // A NaN accumulator compares false and takes no step; the leftover carries to the next frame.
    while (group.accumulator > step) {
        update_chunk_group(group, dt);
        group.accumulator -= step;
        group.gt += step;
        ++steps;
    }
    group.perf_update_ms = perf_elapsed_ms(pass_start);

    pass_start = monotonic_seconds();
    post_update_chunk_group(group);
    group.perf_post_ms = perf_elapsed_ms(pass_start);

    group.entity_crossers_possible = entity_crossers_after_tick(group);
    group.perf_total_ms = perf_elapsed_ms(tick_start);
    group.perf_step_count = steps;
}

}  // namespace

f64 chunk_group_step_seconds() {
    return static_cast<f64>(tilemap.fixed_step) * tilemap.time_scale;
}

f32 chunk_group_update_dt() {
    return tilemap.fixed_step * static_cast<f32>(tilemap.time_scale);
}

void init_chunk_group(ChunkGroup& group) {
    ChunkGroup* target = &group;
    std::optional<Thread> thread =
        thread_start(format("chunk_group_%", group.id), [target] { chunk_group_main(*target); });
    ASSERT(thread, "chunk group % could not start its thread", group.id);
    group.thread = std::move(thread);
}

void chunk_group_main(ChunkGroup& group) {
    context_use_project_logger();
    for (;;) {
        wait(tilemap.chunk_group_start_barrier);
        if (group.should_exit) {
            wait(tilemap.chunk_group_end_barrier);
            return;
        }
        if (group.active) {
            tick_chunk_group(group);
        }
        wait(tilemap.chunk_group_end_barrier);
    }
}

void run_chunk_groups(f64 frame_dt, s64 frame_counter) {
    for (ChunkGroup& group : tilemap.groups) {
        group.frame_dt = frame_dt;
        group.perf_frame = static_cast<u64>(frame_counter);
        group.perf_total_ms = 0;
        group.perf_pre_ms = 0;
        group.perf_update_ms = 0;
        group.perf_post_ms = 0;
        group.perf_step_count = 0;
    }
    advance_simulation_seconds(frame_dt);
    validate_chunk_runtime_invariants();
    snapshot_hunt_targets();
    wait(tilemap.chunk_group_start_barrier);
    wait(tilemap.chunk_group_end_barrier);
    for (ChunkGroup& group : tilemap.groups) refresh_counts(group);
}

void pre_update_chunk_group(ChunkGroup&) {}

void update_chunk_group(ChunkGroup& group, f32 dt) {
    update_live_entities(stored_cows(*group.entities), dt);
    update_elf_workers(group, dt);
    update_live_entities(stored_pigs(*group.entities), dt);
    for_each_chunk_with_block_updates(group, [dt](Chunk& chunk) { update_chunk(chunk, dt); });
}

void post_update_chunk_group(ChunkGroup&) {}

void update_chunk(Chunk& chunk, f32 dt) {
    update_chunk_blocks(chunk, dt);
}

void shutdown_chunk_groups() {
    bool any_thread = false;
    for (ChunkGroup& group : tilemap.groups) {
        group.should_exit = true;
        any_thread = any_thread || group.thread.has_value();
    }
    // Without threads nobody else would meet the barriers.
    if (any_thread) {
        wait(tilemap.chunk_group_start_barrier);
        wait(tilemap.chunk_group_end_barrier);
    }
    for (ChunkGroup& group : tilemap.groups) {
        if (group.thread) {
            thread_join(*group.thread);
            group.thread.reset();
        }
        group.should_exit = false;
    }
}
