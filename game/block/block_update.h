// The per-step rules of the block kinds that change on their own: bushes and wheat grow, a tree
// that an elf worker felled turns into logs and a worked-out ore deposit into iron ore, both owned
// by the player who worked them and recorded as production for the economy.
//
// A chunk keeps the list of its blocks that have something to do (game/block/block_storage.h), so a
// block with nothing to do costs nothing per step: a standing tree, a grown bush, a wall. Whoever
// changes what an update reacts to (a tree's or ore's `health` or `economic_producer_id`, a bush's
// `bushstate`, a wheat field's `wheatstate`) calls `schedule_block_update` afterwards.
//
// Threads: `update_chunk_blocks` and the updates run on the thread of the chunk's group inside the
// window, writing only the block, the group's item pool, journal and production events. A felling
// or a depletion holds the world mutex (it reads a tree that an elf worker of another group may be
// working, and wakes elf workers of every group); growth never takes it.
// `schedule_block_update` may be called from any thread.
#pragma once

#include "engine/types.h"

struct Block;
struct Bush;
struct Chunk;
struct IronOre;
struct Tree;
struct Wheat;

// Growth per second of step time; a bush or wheat field is grown at 1.
inline constexpr f32 block_growth_rate_per_s = 0.1f;
inline constexpr f32 block_growth_full = 1.0f;

// One step of the chunk's blocks: first the blocks scheduled since the last step join the list,
// then every listed block that is not DESTROYED is updated, kinds in BLOCK_TYPE order, each in
// storage order; a block whose update leaves nothing more to do leaves the list, and a chunk left
// with nothing listed or scheduled leaves its group's set of chunks with block updates.
void update_chunk_blocks(Chunk& chunk, f32 dt);

// The block's next group step looks at it again. Cheap, and harmless for a block with nothing to
// do. The block must stand in a loaded chunk (the chunk holding its tile); otherwise nothing.
void schedule_block_update(const Block& block);
void schedule_block_update(Chunk& chunk, const Block& block);

// The rules, one per kind; each answers whether the block still has something to do next step.
// Felling: once health is 0 or less and a producer is set, the logs go onto the tree's tile, the
// production is recorded, the tree is DESTROYED and its destroy journalled. A failed item spawn is
// a warning and is tried again next step.
bool update_block(Tree& tree, f32 dt);
// Depletion: the same for iron ore.
bool update_block(IronOre& ore, f32 dt);
// An IDLE bush starts growing from 0; a GROWING one grows and records an update every step.
bool update_block(Bush& bush, f32 dt);
// Grows only while GROWING; wheat never leaves NONE or IDLE by itself.
bool update_block(Wheat& wheat, f32 dt);
// Beds, doors, exchanges, walls and workshops: nothing.
bool default_update_block(Block& block);
