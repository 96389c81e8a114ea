// The update list of a chunk's blocks (BlockUpdateList in block_storage.h): which blocks the next
// group step looks at. For the block storage and the block updates only.
//
// Threads: `schedule_block_place` from any thread (it takes the pending mutex); everything else by
// the thread that may change the storage: the chunk's group thread inside the window, the main
// thread outside it, the generation worker before integration.
#pragma once

#include <optional>

#include "game/block/block_storage.h"

// Whether the block's state calls for its update: a growing (or idle) bush, growing wheat, a tree
// or ore deposit at no health with a producer. DESTROYED blocks never do.
bool block_needs_update(const Block& block);
bool block_needs_update(const Tree& tree);
bool block_needs_update(const IronOre& ore);
bool block_needs_update(const Bush& bush);
bool block_needs_update(const Wheat& wheat);

// Into `active` at once (the caller may change the storage); idempotent. The block is the stored
// record at the place.
void list_block_update(BlockUpdateList& list, KindStoragePlace place, Block& block);
// Into `pending`, from any thread.
void schedule_block_place(BlockUpdateList& list, KindStoragePlace place, Block& block);
// Takes the pending places into `active`, keeping it ascending and without repeats.
void merge_pending_block_updates(BlockUpdateList& list);
// Gives the list its bit in a group's set of chunks with block updates (null: none), and sets the
// bit when either list holds a place. Main thread, outside the window.
void set_block_update_chunk(BlockUpdateList& list, BlockUpdateChunks* chunks, u32 position);
// After a block pass: clears the chunk's bit when both lists are empty.
void release_block_update_chunk(BlockUpdateList& list);
// Off both lists (a block leaving the storage).
void unlist_block_update(BlockUpdateList& list, KindStoragePlace place);
void clear_block_updates(BlockUpdateList& list);

// The block's place in the storage, found by its id and its address; none when it is not stored
// there.
std::optional<KindStoragePlace> stored_block_place(BlockStorage& storage, const Block& block);
// The stored block at a place, or null when the slot is free.
Block* stored_block_at(BlockStorage& storage, KindStoragePlace place);
