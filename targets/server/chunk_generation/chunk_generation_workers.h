// Chunk generation on the server: eight worker threads, each with its own blocking database
// connection, generate a chunk's terrain and content and prefetch its stored rows; the main thread
// queues the chunks that players want and, in the integrate phase, takes the finished work back,
// puts each chunk into a chunk group, hydrates it from its stored rows and marks it READY.
//
// Threads: every function here runs on the main thread. The workers touch only the chunk they were
// handed (which belongs to no chunk group until it is integrated), its work item and their own
// connection; they never touch the world store.
//
// What must stay true: a chunk becomes READY only with its stored rows applied. A chunk whose
// prefetch failed is not integrated: its content is discarded, its waiters stay, its worker
// reconnects, and the chunk is queued again after a pause.
#pragma once

#include <string>
#include <string_view>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

struct Chunk;

// The pause before a chunk whose prefetch failed is queued again.
inline constexpr f64 chunk_generation_retry_delay_s = 1.0;

// Opens the eight worker connections and starts the workers. False (nothing left open, no thread
// started) when a connection cannot be opened; `db_connect` logs the reason.
bool start_server_chunk_generation(std::string_view database_url);
// Stops the workers (a worker finishes the chunk it is generating), frees every queued and
// finished item and closes the worker connections. Safe in any state, also twice. The chunks of the
// discarded items stay GENERATING_TILES; the callers reset the world store or end the process.
void stop_server_chunk_generation();
// Whether the workers run.
bool server_chunk_generation_running();
// The URL given to the last start (the world reset restarts the workers with it).
const std::string& chunk_generation_database_url();

// How the server asks for a chunk: creates its record when needed, sets its owner from the home
// claims, remembers `player` (0 for none) as waiting for it and queues its generation; a READY chunk
// with `queue_snapshot_if_ready` and a player gets its snapshot queued instead. Null when the chunk
// cannot be created (the world store is full); a caller treats that as not ready.
Chunk* ensure_server_chunk_generation(chunk_key key, player_id player, bool queue_snapshot_if_ready);

// The first step of the integrate phase: takes back every finished item, integrates and hydrates
// the chunks that still match it, queues their snapshots to the waiting players and offers tasks to
// idle elf workers; queues again the chunks whose retry pause is over; then schedules stockpile
// hauling (every frame).
void pre_update();

// The number of items queued or running on the workers, and of chunks waiting for a retry.
s64 chunk_generation_items_in_flight();
s64 chunk_generation_retries_waiting();
