// The chunk lifecycle port: what the world store hands to the server when chunks come and go. The
// server's persistence adapters install their hooks at start-up; with none installed (a world
// stepped in a test, with no database) each call does nothing, so the game never depends on the
// server to link.
//
// Main thread only: chunks are created, integrated and released between frames, and the hooks are
// installed before the world store starts.
#pragma once

#include "engine/types.h"

struct Block;
struct Chunk;

struct ChunkLifecycleHooks {
    void (*deinit_chunk_contents)(Chunk& chunk) = nullptr;
    void (*reset_chunk_storage)() = nullptr;
    void (*initialize_generated_block_state)(Block& block, f64 now_s) = nullptr;
};

void set_chunk_lifecycle_hooks(const ChunkLifecycleHooks& hooks);

// Before a chunk's contents are released: drop what the server keeps for its blocks (exchange
// persistence state, exchange and workshop runtime state) and the players waiting for it. Nothing
// for null.
void deinit_chunk_contents_for_target(Chunk* chunk);

// Before every chunk is released at once (world reset, shutdown): forget every chunk waiter.
void reset_chunk_storage_for_target();

// A world-generated block (bit 62 in its id) has just received its id: start its checkpoint clock at
// `now_s`, seconds since process start. Any other block is left alone.
void initialize_generated_block_target_state(Block* block, f64 now_s);
