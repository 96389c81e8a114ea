// Tilemap: the world store. The one owner of every loaded chunk, of the world-wide tables that find
// the group of an entity, the chunk of a block and the place of an item stack from their ids, of
// the eight chunk groups and their two barriers, and of the world mutex. There is one, `tilemap`.
//
// Threads (the rule in full is in docs/architecture.md): chunks are created, removed and reset,
// and the chunk table is written, only on the main thread outside the chunk-group window; the
// group threads read it freely. Writes to `entity_groups`, `block_chunks` and `item_locators`
// during the window happen under `mutex` (the elf pass, a felling or a depletion hold it), and
// outside the window on the main thread.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/barrier.h"
#include "engine/platform/shared_mutex.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/simulation/id_counters.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "game/world/tile_geometry.h"

struct Block;
struct Entity;
struct ItemLocator;  // the item model's {pool id, index in the pool}

// The most chunks loaded at once; `init_chunk` refuses more.
inline constexpr s64 tilemap_chunk_limit = 4096;
// Chunk keys lie in [-2^18, 2^18) on both axes: far beyond any walk, and small enough that every
// tile of a loadable chunk converts to world units and back exactly.
inline constexpr s64 chunk_key_limit = s64{1} << 18;
// Ids with this bit are the deterministic ids of what world generation creates.
inline constexpr u64 generated_id_bit = u64{1} << 62;

// The chunk table's in-memory hash: every lookup of a chunk, a tile or a traversal test pays for
// it, so it is two multiplications (the table mixes further) rather than the sixteen byte steps of
// the stored key hash `hash_chunk_key`. Nothing depends on the table's order.
struct ChunkTableHash {
    std::size_t operator()(chunk_key key) const noexcept {
        return static_cast<std::size_t>(static_cast<u64>(key.x) * 0x9E3779B97F4A7C15ull ^
                                        static_cast<u64>(key.y) * 0xC2B2AE3D27D4EB4Full);
    }
};

struct Tilemap {
    // Every loaded chunk by key, to its slot in `chunks`.
    boost::unordered_flat_map<chunk_key, u32, ChunkTableHash> chunk_table;
    // The chunk records at stable addresses; a null slot is free for the next chunk.
    std::vector<std::unique_ptr<Chunk>> chunks;
    std::vector<u32> free_chunk_slots;
    u64 next_chunk_serial = 0;  // 1 after init_tilemap; never hands out 0
    boost::unordered_flat_map<entity_id, chunk_group_id, std::hash<entity_id>> entity_groups;
    boost::unordered_flat_map<block_id, chunk_key, std::hash<block_id>> block_chunks;
    // Its operations belong to the item model (game/item/); include its header to use it.
    boost::unordered_flat_map<item_id, ItemLocator, std::hash<item_id>> item_locators;
    std::array<ChunkGroup, chunk_group_count> groups;
    // The groups that simulate chunks, in activation order; each listed at most once.
    std::vector<ChunkGroup*> active_groups;
    // The world mutex, held exclusively or shared: see docs/architecture.md for who holds it and
    // when.
    SharedMutex mutex;
    Barrier chunk_group_start_barrier;
    Barrier chunk_group_end_barrier;
    // The id counters of the running server (blocks, entities, item stacks, tasks), set by
    // init_tilemap; they outlive the world store.
    IdCounters* ids = nullptr;
    // The fixed step (1/240 s in f32) and the time scale of the simulation; nothing changes them
    // while the groups run.
    f32 fixed_step = 1.0f / 240.0f;
    f64 time_scale = 1.0;

    Tilemap();
    Tilemap(const Tilemap&) = delete;
    Tilemap& operator=(const Tilemap&) = delete;
    ~Tilemap();
};

extern Tilemap tilemap;

// Sets the serial counter to 1, creates the barriers and starts the eight group threads (ids 1 to
// 8). Main thread, at start-up and after a world reset; the store must be in its zero state.
void init_tilemap(Tilemap& world, IdCounters& ids);
// The world reset's "zero state": every chunk, table and group emptied, the serial at 0. The group
// threads must have been stopped (`shutdown_chunk_groups`).
void clear_tilemap(Tilemap& world);

// The chunk of that key, created EMPTY when absent; null when 4096 chunks are loaded or a
// coordinate of the key lies outside [-2^18, 2^18).
Chunk* init_chunk(chunk_key key);
Chunk* get_chunk(chunk_key key);
Chunk* get_chunk(world_pos position);
// Named apart from the key form because `world_tile` and `chunk_key` are one type.
Chunk* get_chunk_of_tile(world_tile tile);
// False when not loaded or still generating; refuses a chunk that is in a group, whose key the
// group would still list. Otherwise releases the chunk's contents and frees its slot.
bool remove_chunk(chunk_key key);
// Releases the runtime state of the chunk's blocks, its block indexes and its block storage; the
// chunk stays loaded. Null does nothing.
void deinit_chunk_contents(Chunk* chunk);
// Unloads every chunk; the groups, the serial and the entity and item tables are left as they are.
void reset_tilemap_chunk_storage();

// The group simulating the chunk of a place; null when not loaded or in no group.
ChunkGroup* get_chunk_group(world_tile tile);
ChunkGroup* get_chunk_group(world_pos position);
// Whether the chunk at the entity's position and the chunk of the key are the same pointer (two
// absent chunks compare equal).
bool is_entity_in_chunk(const Entity& entity, chunk_key key);
// Adds or replaces the entity's entry in `entity_groups`; a null group changes nothing.
void register_entity_in_group(entity_id id, const ChunkGroup* group);
// Keeps the entity id counter above every stored id met; generated ids are left out.
void remember_entity_id(entity_id id);

// The terrain at a world tile; NONE for an unloaded chunk (with the error line), an EMPTY one or one
// still being generated.
TILE_TYPE get_tile(world_tile tile);
bool is_traversable(world_tile tile);

// Removes the chunk's block ids from `block_chunks` and frees all its occupancy slots; the block
// records stay in storage.
void clear_chunk_block_world_indices(Chunk* chunk);

// Block lookups. The raw forms include DESTROYED blocks; the others return null for them. None reads
// a chunk whose generation worker may still be filling it (`chunk_contents_readable`).
Block* get_block_from_pos_raw(world_tile tile);
Block* get_block_from_pos(world_tile tile);
Block* get_block_raw(block_id id);
Block* get_block(block_id id);
// In the chunk holding the tile (the block's own tile or a task's location).
Block* get_block_from_chunk_raw(world_tile tile, block_id id);
Block* get_block_from_chunk(world_tile tile, block_id id);
// Enters a block that already stands in the chunk's storage into `block_chunks`, taking its tile
// for the id; a disagreeing occupant is a fatal assertion. Id 0 does nothing.
void register_block_in_chunk(block_id id, chunk_key key);
void register_block_in_chunk(block_id id, const Chunk* chunk);
void remember_block_id(block_id id);

// Every chunk of every active group is loaded, names that group and is READY; fatal otherwise.
// Main thread, before the start barrier.
void validate_chunk_runtime_invariants();
