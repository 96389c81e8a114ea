// Generated identifiers: the deterministic ids of the blocks and entities that world generation
// creates, made from the world seed, the object's kind and its tile, with bit 62 set and bit 63
// clear. The same seed yields the same ids on every run, which is how stored rows of generated
// objects find them again when a chunk is generated anew. Counter ids never reach bit 62, so the
// two never meet; blocks and entities have separate id spaces and may share a value.
//
// Threads: the `make_` functions are pure. Entity ids are assigned on the generation worker, to
// its own job's candidates; block ids on the main thread while it integrates the chunk, outside
// the chunk-group window.
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct Block;
struct Chunk;
struct Entity;
struct EntityStorage;

// FNV-1a 64 of 40 little-endian bytes: s64 1, the world seed, the kind code and seven zero bytes,
// tile x, tile y; then bit 63 cleared and bit 62 (`generated_id_bit`, tilemap.h) set.
u64 make_generated_id(u64 world_seed, u8 kind_code, world_tile tile);
// With `world_generation_seeds.world_seed`.
block_id make_generated_block_id(BLOCK_TYPE kind, world_tile tile);
entity_id make_generated_entity_id(ENTITY_TYPE kind, world_tile tile);

// An ownerless block gets its generated id (whatever id it had); an owned block with an id keeps
// it and raises the block id counter past it; an owned block without one draws the next id.
void assign_generated_block_id(Block& block);
// The same three cases for an entity, with the tile of its position `p`.
void assign_generated_entity_id(Entity& entity);
// Every entity of the storage whose lifecycle lacks DESTROYED, cows then elf workers then pigs.
// Null does nothing.
void assign_generated_entity_ids(EntityStorage* storage);
// Every live block of the chunk, kind by kind in BLOCK_TYPE order: its id, then registration in
// the world store, which turns its tile's reservation into the id. Returns the elapsed
// milliseconds, also added to the metric "assign_generated_chunk_block_ids". Main thread.
f64 assign_generated_chunk_block_ids(Chunk& chunk);
