// The simulation host's tear-downs: the per-frame state it drops on a world reset and at shutdown
// (queued changes, journals, economic events), the world storage it releases (players, chunks,
// stockpiles, groups, contracts, counters), and its part of a chunk's unloading.
//
// Threads: the main thread, while the chunk-group threads wait at their start barrier or after they
// were joined.
#pragma once

struct Chunk;

// Drops whatever was journalled and not yet consumed: the host journal and every group's journal
// and economic events, releasing their storage.
void reset_authoritative_host();
// In order: the players, every chunk, the stockpiles, the group storage, the contracts, the
// craft-order counters (next id 1, none live) and the exchange id counters (next ids 1).
void reset_authoritative_world_storage();
// The runtime state of every workshop (deinit_workshop_authoritative_runtime), then of every
// exchange, of the chunk, in storage order. Null does nothing.
void deinit_authoritative_chunk_contents(Chunk* chunk);
