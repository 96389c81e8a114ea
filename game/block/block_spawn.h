// Block spawning: the one pipeline by which every block enters the world. A player placement is a
// spawn spec (`BlockSpawnSpec`), turned into a record of its kind (in its BUILDING state, with the kind's
// needed materials), tested against the tile and inserted into its chunk: the tile's occupancy is
// set, the record is moved into the chunk's storage and a non-zero id is entered into
// `block_chunks`. World generation inserts its trees, ore and bushes through the same insert with
// id 0, chunk hydration its stored blocks.
//
// Every operation is written once and instantiated per block kind: the kind is the template
// argument, never a run-time tag. Instances exist for the kinds in the table of block_spawn.cpp.
//
// Threads: the main thread outside the chunk-group window (they write `block_chunks` and the block
// id counter); `add_generated_block_to_chunk` on the generation worker of a chunk not yet in the
// world, where with id 0 it writes nothing shared.
#pragma once

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct Chunk;

enum class BlockSpawnError : u8 {
    NONE = 0,
    INVALID_BLOCK_TYPE = 1,     // the spawn spec is for another kind
    INVALID_ID = 2,             // the record to attach has id 0
    MISSING_CHUNK = 3,          // no loaded chunk holds the tile, or no chunk was given
    TILE_NOT_PLACEABLE = 4,     // the tile lies outside the chunk or is taken
    STORAGE_INSERT_FAILED = 5,  // the insert refused (chunk mismatch, reserved or duplicate id, taken tile)
};
BOOST_DESCRIBE_ENUM(BlockSpawnError, NONE, INVALID_BLOCK_TYPE, INVALID_ID, MISSING_CHUNK, TILE_NOT_PLACEABLE,
                    STORAGE_INSERT_FAILED)

// What a placement asks for. An id of 0 draws a new one when spawning.
struct BlockSpawnSpec {
    BLOCK_TYPE block_type = BLOCK_TYPE::NONE;
    block_id id{};
    player_id owner_id{};
    world_tile pos{};
};

// The answer of every spawn: id and tile of the new block when ok, else zero with the error.
struct BlockSpawnResult {
    bool ok = false;
    block_id id{};
    world_tile pos{};
    BlockSpawnError error = BlockSpawnError::NONE;
};

BlockSpawnResult block_spawn_ok(block_id id, world_tile pos);
BlockSpawnResult block_spawn_failed(BlockSpawnError error);

// The spawn spec of kind K; every caller passes id 0.
template <class K>
BlockSpawnSpec make_block_spawn_spec(player_id owner, world_tile pos, block_id id = block_id{});
// K's defaults with the spawn spec applied.
template <class K>
K create_block_from_spawn_spec(const BlockSpawnSpec& spec);
// `init_block` with the spawn spec's id, owner and tile (adding BUILDING), K's kind tag, then
// K's needed materials.
template <class K>
void apply_block_spawn_spec(K& block, const BlockSpawnSpec& spec);

// A new block of kind K owned by the player on the tile: `spawn_block_in_world_from_spec` with a
// spawn spec of id 0.
template <class K>
BlockSpawnResult spawn_block_in_world(player_id owner, world_tile pos);
// Refuses a spawn spec of another kind and a tile without a loaded chunk, changing nothing;
// then draws an id (id 0) or raises the counter past the given one, builds the record and attaches
// it. An id drawn is not given back when the attach fails.
template <class K>
BlockSpawnResult spawn_block_in_world_from_spec(const BlockSpawnSpec& spec);
// Places a record that already has its id: refuses a null chunk, id 0 and an unplaceable tile, in
// that order; each failure leaves the world as it was.
template <class K>
BlockSpawnResult attach_block_to_world(Chunk* chunk, K block);
// Takes the tile (the marker for id 0), stores the record and enters a non-zero id into
// `block_chunks`. False, nothing changed, for a null chunk, a tile of another chunk, the marker id,
// an id already in `block_chunks` or a taken tile.
template <class K>
bool insert_block_into_world_storage(Chunk* chunk, K block);
// A complete, unowned block without id of kind K (Tree, IronOre or Bush) on the tile; false, nothing
// created, when the tile lies outside the chunk or is taken.
template <class K>
bool add_generated_block_to_chunk(Chunk* chunk, world_tile tile);

// The placements of the construction and sow-wheat executors: exactly `spawn_block_in_world` of the
// kind.
BlockSpawnResult spawn_wall(player_id owner, world_tile pos);
BlockSpawnResult spawn_bed(player_id owner, world_tile pos);
BlockSpawnResult spawn_wheat(player_id owner, world_tile pos);
