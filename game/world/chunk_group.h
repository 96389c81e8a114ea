// ChunkGroup: one of the eight simulation groups. A group owns a set of chunks, the entities
// standing in them, the item stacks held there and the journal of the changes it commits; its own
// thread advances it by whole fixed steps between the frame's two barriers.
//
// Threads: the main thread writes a group (activation, chunk integration, crossers, `frame_dt`,
// the performance figures, `should_exit`) only while every group thread waits at the start
// barrier, and reads it only after the end barrier. Between the barriers the group's own thread
// alone changes it, under the thread rule of docs/architecture.md.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/platform/thread.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/block/block_update_chunks.h"
#include "game/economy/economic_production_event.h"
#include "game/item/item_slot.h"
#include "game/object/ids.h"

struct Chunk;
struct CommittedChangeJournal;
struct EntityStorage;
struct ItemPool;

// Production events recorded in a group, waiting for the economy; in the order recorded.
using EconomicEventStorage = std::vector<EconomicProductionEvent>;

inline constexpr s32 chunk_group_count = 8;
// The main thread and the eight group threads meet at each barrier, active or not.
inline constexpr s32 chunk_group_barrier_participants = chunk_group_count + 1;

struct ChunkGroup {
    chunk_group_id id{};            // 1 to 8, the index in `Tilemap::groups` plus 1; also its item pool's id
    bool active = false;            // stepped; set by activation, cleared only by the group storage reset
    std::vector<chunk_key> chunks;  // in the order they joined
    // The records of `chunks`, index for index. A grouped chunk is never unloaded (only the reset
    // of the group storage lets go of it), so the steps walk these instead of looking every key up;
    // the invariant check before each frame confirms them against the world store.
    std::vector<Chunk*> chunk_records;
    // The places in `chunks` whose blocks have listed or scheduled updates; a step opens only
    // those chunks' block storages.
    BlockUpdateChunks block_update_chunks;
    // The four below are never null once the group is constructed.
    std::unique_ptr<EntityStorage> entities;
    std::unique_ptr<ItemPool> item_pool;
    ItemSlotStorage world_item_slots;  // stacks lying on the ground of the group's chunks
    std::unique_ptr<CommittedChangeJournal> committed_changes;
    EconomicEventStorage economic_events;
    f64 accumulator = 0;  // seconds still owed; at most one step after a tick
    f64 gt = 0;           // seconds simulated since activation
    f64 frame_dt = 0;     // handed over by the main thread each frame
    bool should_exit = false;
    // The figures of frame `perf_frame`: reset by the main thread before the start barrier, filled
    // in by the group thread before the end barrier; the three counts by the main thread after it.
    u64 perf_frame = 0;
    f64 perf_total_ms = 0;
    f64 perf_pre_ms = 0;
    f64 perf_update_ms = 0;
    f64 perf_post_ms = 0;
    s64 perf_step_count = 0;
    s64 perf_chunk_count = 0;
    s64 perf_entity_count = 0;
    s64 perf_item_count = 0;
    // False only when no live entity of the group stood in another group's loaded chunk at the end
    // of its last tick; the crossers pass then skips the group's entities, which the group thread
    // has just walked in its own cache. Main-thread code that can make an entity a crosser without
    // a tick (a chunk joining a group, an entity moved by a command) sets it.
    bool entity_crossers_possible = true;
    std::optional<Thread> thread;

    ChunkGroup();
    ChunkGroup(const ChunkGroup&) = delete;
    ChunkGroup& operator=(const ChunkGroup&) = delete;
    ~ChunkGroup();
};

// Starts the group's thread, which waits at the start barrier until the first frame releases it.
// Main thread, once per group, after the barriers exist and the group's id is set.
void init_chunk_group(ChunkGroup& group);
// The main thread's side of one tick: hands every group the frame time (clamped, seconds) and the
// frame number, checks the world's invariants, then meets the group threads at the start and the
// end barrier. When it returns every group has finished its tick and its counts are taken.
void run_chunk_groups(f64 frame_dt, s64 frame_counter);
// A group thread's body: loops over the two barriers until `should_exit`.
void chunk_group_main(ChunkGroup& group);
// The three passes of one tick, on the group's thread. `update_chunk_group` is one step: cows,
// elf workers (those that only walk on under the world mutex held shared, then the others under
// it held exclusively), pigs, each live one in storage order, then the blocks of each chunk that
// has block updates, in the group's chunk order. Nothing runs per chunk before or
// after the steps today, so the first and last passes walk no chunk.
void pre_update_chunk_group(ChunkGroup& group);
void update_chunk_group(ChunkGroup& group, f32 dt);
void post_update_chunk_group(ChunkGroup& group);
// The live blocks of one chunk, kind by kind in BLOCK_TYPE order, each in storage order.
void update_chunk(Chunk& chunk, f32 dt);
// Stops and joins the eight group threads: each passes both barriers once more and ends. Main
// thread; the chunks and the group storage are torn down after it.
void shutdown_chunk_groups();

// The two forms of the step: the 64-bit step is the loop threshold and what the accumulator loses
// per step; the 32-bit step is the dt handed to every update.
f64 chunk_group_step_seconds();
f32 chunk_group_update_dt();
