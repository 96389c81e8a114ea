// The chunk-generation pool: a fixed set of worker threads, each with its own queue of waiting
// work items, handed items in turn; an idle worker takes waiting items from another's queue. A
// finished item goes to one list of completed items, which the main thread takes back.
//
// Threads: `start`, `push`, `take_completed` and `stop` on the main thread; the procedure on the
// workers. A work item belongs to the main thread until pushed, to one worker while it runs, and to
// the main thread again once completed. Every queue and the completed list are guarded by one mutex.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/types.h"
#include "game/world/chunk_generation.h"
#include "targets/server/database/db_chunk_prefetch.h"

// One queued chunk: the game's generation job and the rows the worker prefetched for it.
struct ServerChunkWork {
    ChunkGenerationWork work;
    ChunkHydrationResults hydration;
    // False when the worker could not read the chunk's stored rows: the chunk must not be hydrated.
    bool stored_rows_known = true;
};
using ServerChunkWorkPtr = std::unique_ptr<ServerChunkWork>;

// Runs one item on worker `worker` (0 based).
using ChunkWorkProcedure = std::function<void(u32 worker, ServerChunkWork& item)>;

struct ChunkWorkPool {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::deque<ServerChunkWorkPtr>> queues;
    std::vector<ServerChunkWorkPtr> completed;
    std::vector<std::thread> threads;
    std::size_t next_queue = 0;
    s64 running = 0;  // items a worker has taken and not yet completed
    bool exit_requested = false;
    ChunkWorkProcedure procedure;
};

// Starts `workers` threads running `procedure` on each item.
void chunk_work_pool_start(ChunkWorkPool& pool, u32 workers, ChunkWorkProcedure procedure);
bool chunk_work_pool_running(const ChunkWorkPool& pool);
// Hands the item to the next worker's queue in turn.
void chunk_work_pool_push(ChunkWorkPool& pool, ServerChunkWorkPtr item);
// Every completed item, in the order the workers completed them; the list is left empty.
std::vector<ServerChunkWorkPtr> chunk_work_pool_take_completed(ChunkWorkPool& pool);
// Items waiting, running or completed and not taken back.
s64 chunk_work_pool_items_in_flight(ChunkWorkPool& pool);
// Asks the workers to exit (each finishes the item it runs), joins them and gives back every item
// still held: the completed ones first, then the waiting ones in worker and queue order. The pool
// is left as never started.
std::vector<ServerChunkWorkPtr> chunk_work_pool_stop(ChunkWorkPool& pool);
