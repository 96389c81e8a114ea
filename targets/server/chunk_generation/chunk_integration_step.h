// The integrate step of one finished chunk-generation item, and the frame's close of the step: how
// a generated chunk joins the world on the main thread. A current item's chunk turns FINALIZING,
// joins a chunk group, gets its generated animals and elf workers, is hydrated from its stored rows,
// turns READY and is queued to its waiting players; idle elf workers are then offered tasks.
//
// Threads: main thread, in the integrate phase, outside the chunk-group window.
#pragma once

#include "engine/types.h"

struct ServerChunkWork;

// Milliseconds per stage, summed over the frame's items.
struct ChunkIntegrationTimings {
    f64 frame_start_s = 0;
    s64 integrated = 0;
    s64 missing = 0;
    f64 group_ms = 0;
    f64 generated_entities_ms = 0;
    f64 finalize_ms = 0;
    f64 snapshot_ms = 0;
    f64 cleanup_ms = 0;
    f64 notify_ms = 0;
};

enum class ChunkIntegrationOutcome : u8 {
    MISSING = 0,              // the chunk was removed or replaced while the worker ran; nothing changed
    INTEGRATED = 1,           // the chunk is READY and queued to its waiters
    STORED_ROWS_UNKNOWN = 2,  // the chunk's generated content was discarded; it is EMPTY, waiters kept
};

// Integrates the item's chunk when the item still matches it. The item's results and candidates
// are left for the caller to release.
ChunkIntegrationOutcome integrate_finished_chunk_work(ServerChunkWork& item, ChunkIntegrationTimings& timings);
// The frame's timing line when anything came back, then stockpile hauling (every frame).
void finish_chunk_integration_frame(const ChunkIntegrationTimings& timings);
