// Chunk: 32 by 32 tiles of the world, with the terrain of each tile, the blocks standing in it and
// the per-tile occupancy that lets at most one block stand on a tile. The world store (`Tilemap`)
// owns every loaded chunk at a stable address.
//
// Threads: the main thread creates, integrates and removes chunks outside the chunk-group window. A
// chunk-generation worker alone writes the tiles, blocks and occupancy of a chunk it generates, and
// nobody else reads them before the chunk is integrated. Once in the world, occupancy is written
// only on the main thread outside the window; the group threads read it. The chunk's blocks are
// changed by the thread of the chunk's group (see docs/architecture.md for the world mutex).
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include <boost/describe/enum.hpp>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/world/tile_geometry.h"

struct BlockStorage;
struct ChunkGroup;
struct ChunkRegions;

enum class TILE_TYPE : u8 {
    NONE = 0,  // never generated
    WATER = 1,
    GRASS = 2,
};
BOOST_DESCRIBE_ENUM(TILE_TYPE, NONE, WATER, GRASS)

// EMPTY -> GENERATING_TILES (queued for a worker) -> FINALIZING (being integrated) -> READY.
// TILES_READY is part of the stored enumeration but nothing sets it.
enum class ChunkGenerationState : u8 {
    EMPTY = 0,
    GENERATING_TILES = 1,
    TILES_READY = 2,
    FINALIZING = 3,
    READY = 4,
};
BOOST_DESCRIBE_ENUM(ChunkGenerationState, EMPTY, GENERATING_TILES, TILES_READY, FINALIZING, READY)

// The occupant value of a tile reserved for a block whose id is not assigned yet (generation).
inline constexpr block_id block_tile_reserved{~u64{0}};

// The members read on every lookup and step come first, so that they share the record's first
// cache line; the two 1024-entry arrays follow.
struct Chunk {
    chunk_key key{};               // set at creation, never changed
    player_id owner_id{};          // the player whose home claim this is; 0 for none
    chunk_group_id chunk_group{};  // 0 until the chunk joins a group
    // The group that simulates the chunk, always the group whose id is `chunk_group`; null until
    // it joins one.
    ChunkGroup* group = nullptr;
    // The chunk's place in its group's `chunks` and `chunk_records`; meaningless without a group.
    u32 group_index = 0;
    // Never null while the chunk is loaded.
    std::unique_ptr<BlockStorage> blocks;
    ChunkGenerationState generation_state = ChunkGenerationState::EMPTY;
    // Tells this chunk from an earlier one with the same key; never 0 for a created chunk.
    u64 generation_serial = 0;
    u64 terrain_revision = 1;
    // Moves at every change of this chunk's occupancy or blocks that may open or close a way
    // (`note_chunk_traversal_opened(Chunk&)`, `note_chunk_traversal_closed`).
    std::atomic<u64> traversal_revision{1};
    // Which of its tiles connect; never null.
    std::unique_ptr<ChunkRegions> regions;
    // Terrain per local tile, index y * 32 + x; NONE until generated.
    std::array<TILE_TYPE, chunk_tile_count> tiles{};
    // Per local tile, index y * 32 + x: 0 free, `block_tile_reserved`, else the occupying block's id.
    std::array<block_id, chunk_tile_count> block_occupants{};

    Chunk();
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    ~Chunk();
};

bool chunk_is_ready(const Chunk* chunk);

// Counts the changes that may open a way through the world: a chunk becoming READY, a tile's
// occupant released or replaced, a block joining a chunk's storage. Whoever makes such a change
// outside the functions here calls `note_chunk_traversal_opened` after it, or an answer "no route"
// or "no way to that tile" remembered before it would stand. A change that only closes ways calls
// `note_chunk_traversal_closed` instead (below): the remembered routes, failed paths and tile
// searches, and a walker's test of its next tile, rely on it. The change names the chunk where the
// way may have opened, so that chunk's remembered regions and tile searches are made again; every
// way opens in some chunk. Any thread.
u64 chunk_traversal_revision();
void note_chunk_traversal_opened(Chunk& chunk);
// A change that may only close ways in the chunk. It keeps the chunk's regions from answering
// "maybe" for tiles cut off since, and makes failed paths be searched again: the portal choice at a
// border is final, so closing the portal chosen before can let a route's steps through.
void note_chunk_traversal_closed(Chunk& chunk);
// Counts the `note_chunk_traversal_closed` calls of every chunk.
u64 chunk_traversal_closed_count();
// GENERATING_TILES, TILES_READY or FINALIZING.
bool chunk_is_generating(const Chunk* chunk);
// False for a null chunk and while a generation worker may be filling it (GENERATING_TILES,
// TILES_READY): the worker writes its tiles, blocks and occupancy without a lock, so no other thread
// reads them before the main thread integrates the chunk (FINALIZING, which reads them, then READY).
bool chunk_contents_readable(const Chunk* chunk);

// The terrain at a local tile; an index outside the chunk is a fatal failure.
TILE_TYPE get_local_tile(const Chunk& chunk, local_tile local);
// GRASS only.
bool tile_is_walkable(TILE_TYPE type);
// False for a null chunk, a chunk that is not READY, a tile that is not walkable, a reserved tile,
// or a tile whose occupant is not a wheat block of this chunk (a destroyed block still blocks).
bool is_traversable(const Chunk* chunk, local_tile local);

// Tile occupancy. Every operation treats the tile as outside the chunk when the chunk is null or
// the tile's level-0 chunk key differs from the chunk's key. In every write an id of 0 stands for
// the reservation marker. A write never overwrites a slot that holds something other than what
// the caller expects: it fails and leaves the slot as it was.
s64 block_occupancy_index(world_tile tile);
// 0 outside the chunk; the marker reads as the all-ones id.
block_id get_block_occupant_id(const Chunk* chunk, world_tile tile);
bool block_tile_is_occupied(const Chunk* chunk, world_tile tile);
// 0 -> id (or the marker for id 0).
bool reserve_block_tile(Chunk* chunk, world_tile tile, block_id id);
// old -> new, 0 meaning the marker on either side.
bool replace_block_tile_reservation(Chunk* chunk, world_tile tile, block_id old_id, block_id new_id);
// id -> 0 (id 0 meaning the marker).
bool release_block_tile(Chunk* chunk, world_tile tile, block_id id);
