#include "game/world/tilemap.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/block/block.h"
#include "game/block/block_storage.h"
#include "game/entity/entity.h"
#include "game/item/item_pool.h"
#include "game/world/chunk_lifecycle_port.h"
#include "game/world/group_membership.h"
#include "game/world/home_claims.h"

Tilemap tilemap;

Tilemap::Tilemap() = default;
Tilemap::~Tilemap() = default;

namespace {

bool key_in_range(chunk_key key) {
    return key.x >= -chunk_key_limit && key.x < chunk_key_limit && key.y >= -chunk_key_limit && key.y < chunk_key_limit;
}

u32 take_chunk_slot(Tilemap& world) {
    if (!world.free_chunk_slots.empty()) {
        u32 slot = world.free_chunk_slots.back();
        world.free_chunk_slots.pop_back();
        return slot;
    }
    world.chunks.emplace_back();
    return static_cast<u32>(world.chunks.size() - 1);
}

// Generated ids (bit 62) are derived, not counted: they never raise a counter.
void remember_id(std::atomic<s64>* counter, u64 id) {
    if ((id & generated_id_bit) != 0 || !counter) {
        return;
    }
    raise_id_counter_past(*counter, id);
}

bool live(const Block* block) {
    return block && (to_underlying(block->state) & to_underlying(BLOCK_STATE::DESTROYED)) == 0;
}

}  // namespace

void init_tilemap(Tilemap& world, IdCounters& ids) {
    world.ids = &ids;
    world.next_chunk_serial = 1;
    init_barrier(world.chunk_group_start_barrier, chunk_group_barrier_participants);
    init_barrier(world.chunk_group_end_barrier, chunk_group_barrier_participants);
    for (std::size_t index = 0; index < world.groups.size(); ++index) {
        world.groups[index].id = chunk_group_id{index + 1};
        init_chunk_group(world.groups[index]);
    }
}

void clear_tilemap(Tilemap& world) {
    for (ChunkGroup& group : world.groups) {
        ASSERT(!group.thread, "the world store is cleared while chunk group % still has its thread", group.id);
    }
    world.chunk_table.clear();
    world.chunks.clear();
    world.free_chunk_slots.clear();
    world.next_chunk_serial = 0;
    world.entity_groups.clear();
    world.block_chunks.clear();
    world.item_locators.clear();
    world.active_groups.clear();
    for (ChunkGroup& group : world.groups) {
        // The zero state of a group: nothing of a previous world survives.
        std::destroy_at(&group);
        std::construct_at(&group);
    }
}

Chunk* init_chunk(chunk_key key) {
    if (Chunk* existing = get_chunk(key)) {
        return existing;
    }
    if (!key_in_range(key) || static_cast<s64>(tilemap.chunk_table.size()) >= tilemap_chunk_limit) {
        return nullptr;
    }
    u32 slot = take_chunk_slot(tilemap);
    tilemap.chunks[slot] = std::make_unique<Chunk>();
    Chunk& chunk = *tilemap.chunks[slot];
    chunk.key = key;
    chunk.generation_serial = tilemap.next_chunk_serial;
    chunk.terrain_revision = 1;
    if (++tilemap.next_chunk_serial == 0) {
        tilemap.next_chunk_serial = 1;
    }
    apply_chunk_claim_owner(&chunk);
    tilemap.chunk_table.emplace(key, slot);
    return &chunk;
}

Chunk* get_chunk(chunk_key key) {
    auto found = tilemap.chunk_table.find(key);
    return found == tilemap.chunk_table.end() ? nullptr : tilemap.chunks[found->second].get();
}

Chunk* get_chunk_of_tile(world_tile tile) {
    return get_chunk(chunk_key_of_tile(tile, 0));
}

Chunk* get_chunk(world_pos position) {
    return get_chunk_of_tile(world_to_tile(position, 0));
}

bool remove_chunk(chunk_key key) {
    auto found = tilemap.chunk_table.find(key);
    if (found == tilemap.chunk_table.end()) {
        return false;
    }
    u32 slot = found->second;
    Chunk* chunk = tilemap.chunks[slot].get();
    // A grouped chunk stays listed by its group; removing it would leave the group naming a chunk
    // that is gone, which the next frame's invariant check stops on.
    if (chunk_is_generating(chunk) || chunk->group) {
        return false;
    }
    deinit_chunk_contents(chunk);
    tilemap.chunk_table.erase(found);
    tilemap.chunks[slot].reset();
    tilemap.free_chunk_slots.push_back(slot);
    return true;
}

void deinit_chunk_contents(Chunk* chunk) {
    if (!chunk) {
        return;
    }
    deinit_chunk_contents_for_target(chunk);
    clear_chunk_block_world_indices(chunk);
    reset_block_storage(*chunk->blocks);
}

void reset_tilemap_chunk_storage() {
    reset_chunk_storage_for_target();
    for (auto& chunk : tilemap.chunks) {
        deinit_chunk_contents(chunk.get());
    }
    tilemap.chunks.clear();
    tilemap.free_chunk_slots.clear();
    tilemap.chunk_table.clear();
}

ChunkGroup* get_chunk_group(world_tile tile) {
    Chunk* chunk = get_chunk_of_tile(tile);
    return chunk ? chunk->group : nullptr;
}

ChunkGroup* get_chunk_group(world_pos position) {
    return get_chunk_group(world_to_tile(position, 0));
}

bool is_entity_in_chunk(const Entity& entity, chunk_key key) {
    return get_chunk(entity.p) == get_chunk(key);
}

void register_entity_in_group(entity_id id, const ChunkGroup* group) {
    if (group) {
        tilemap.entity_groups.insert_or_assign(id, group->id);
    }
}

void remember_entity_id(entity_id id) {
    remember_id(tilemap.ids ? &tilemap.ids->next_entity_id : nullptr, id.value);
}

void remember_block_id(block_id id) {
    remember_id(tilemap.ids ? &tilemap.ids->next_block_id : nullptr, id.value);
}

TILE_TYPE get_tile(world_tile tile) {
    chunk_key key = chunk_key_of_tile(tile, 0);
    Chunk* chunk = get_chunk(key);
    if (!chunk) {
        log_error(CONTENT, "get_tile: chunk % missing for tile %", key, tile);
        return TILE_TYPE::NONE;
    }
    if (!chunk_contents_readable(chunk)) return TILE_TYPE::NONE;
    return get_local_tile(*chunk, world_tile_to_chunk_tile(tile, 0));
}

bool is_traversable(world_tile tile) {
    Chunk* chunk = get_chunk_of_tile(tile);
    if (!chunk_is_ready(chunk)) {
        return false;
    }
    return is_traversable(chunk, world_tile_to_chunk_tile(tile, 0));
}

void clear_chunk_block_world_indices(Chunk* chunk) {
    if (!chunk) {
        return;
    }
    for_each_stored_block(*chunk->blocks, [](Block& block) {
        if (block.id) {
            tilemap.block_chunks.erase(block.id);
        }
    });
    chunk->block_occupants.fill(block_id{});
}

Block* get_block_from_pos_raw(world_tile tile) {
    Chunk* chunk = get_chunk_of_tile(tile);
    if (!chunk_contents_readable(chunk)) {
        return nullptr;
    }
    block_id occupant = get_block_occupant_id(chunk, tile);
    if (!occupant) {
        return nullptr;
    }
    if (occupant == block_tile_reserved) {
        return find_block_in_storage_by_pos(*chunk->blocks, tile);
    }
    return find_block_in_storage_by_id(*chunk->blocks, occupant);
}

Block* get_block_from_pos(world_tile tile) {
    Block* block = get_block_from_pos_raw(tile);
    return live(block) ? block : nullptr;
}

Block* get_block_raw(block_id id) {
    auto found = tilemap.block_chunks.find(id);
    if (found == tilemap.block_chunks.end()) {
        return nullptr;
    }
    Chunk* chunk = get_chunk(found->second);
    return chunk_contents_readable(chunk) ? find_block_in_storage_by_id(*chunk->blocks, id) : nullptr;
}

Block* get_block(block_id id) {
    Block* block = get_block_raw(id);
    return live(block) ? block : nullptr;
}

Block* get_block_from_chunk_raw(world_tile tile, block_id id) {
    Chunk* chunk = get_chunk_of_tile(tile);
    return chunk_contents_readable(chunk) ? find_block_in_storage_by_id(*chunk->blocks, id) : nullptr;
}

Block* get_block_from_chunk(world_tile tile, block_id id) {
    Block* block = get_block_from_chunk_raw(tile, id);
    return live(block) ? block : nullptr;
}

void register_block_in_chunk(block_id id, chunk_key key) {
    if (!id) {
        return;
    }
    Chunk* chunk = get_chunk(key);
    if (const Block* block = chunk ? find_block_in_storage_by_id(*chunk->blocks, id) : nullptr) {
        block_id occupant = get_block_occupant_id(chunk, block->pos);
        bool agreed = false;
        if (occupant == block_tile_reserved) {
            agreed = replace_block_tile_reservation(chunk, block->pos, block_id{}, id);
        } else if (!occupant) {
            agreed = reserve_block_tile(chunk, block->pos, id);
        } else {
            agreed = occupant == id;
        }
        ASSERT(agreed, "block occupancy disagrees while registering id=% pos=% chunk=%", id, block->pos, key);
    }
    tilemap.block_chunks.insert_or_assign(id, key);
}

void register_block_in_chunk(block_id id, const Chunk* chunk) {
    if (chunk) {
        register_block_in_chunk(id, chunk->key);
    }
}

namespace {

// Only walked when the fast check below found fewer grouped chunks than the groups list: the first
// listed key that breaks an invariant, in group and list order, with its own message.
void report_group_chunk_failure(std::size_t listed, std::size_t found) {
    for (const ChunkGroup* group : tilemap.active_groups) {
        for (std::size_t index = 0; index < group->chunks.size(); ++index) {
            const chunk_key key = group->chunks[index];
            const Chunk* chunk = get_chunk(key);
            ASSERT(chunk && chunk == group->chunk_records[index], "active group % contains missing chunk %", group->id,
                   key);
            ASSERT(chunk->group == group && chunk->chunk_group == group->id, "chunk % has inconsistent group ownership",
                   key);
        }
    }
    ASSERT(listed == found, "chunk groups list % chunks but % loaded chunks are theirs", listed, found);
}

// How many chunk records ahead of the one checked the walk asks the memory for. The records lie
// apart on the heap and nothing else on this thread reads them, so each check would otherwise wait
// for its record on its own; with the next ones already on their way the waits overlap.
constexpr std::size_t invariant_prefetch_distance = 32;

void prefetch_chunk_head(const Chunk* chunk) {
    if (chunk == nullptr) return;
    // The members checked lie in the record's first 64 bytes, which may straddle two cache lines.
    const char* head = reinterpret_cast<const char*>(chunk);
    __builtin_prefetch(head);
    __builtin_prefetch(head + 63);
}

}  // namespace

// Walks the loaded chunks in storage order instead of looking every listed key up: each loaded chunk
// of an active group must sit at its own place in that group's lists, so when the lists hold no more
// entries than such chunks were found, every listed key names a loaded chunk of that group. It runs
// before every frame's window and reads every loaded chunk, all of them exactly: what a group thread
// walks must never be a record that was unloaded or left its group, whichever code path did it.
void validate_chunk_runtime_invariants() {
    std::size_t listed = 0;
    for (const ChunkGroup* group : tilemap.active_groups) {
        ASSERT(group->chunk_records.size() == group->chunks.size(), "chunk group % lists % chunks but % records",
               group->id, group->chunks.size(), group->chunk_records.size());
        listed += group->chunks.size();
    }
    std::size_t found = 0;
    const std::vector<std::unique_ptr<Chunk>>& slots = tilemap.chunks;
    for (std::size_t ahead = 0; ahead < std::min(invariant_prefetch_distance, slots.size()); ++ahead) {
        prefetch_chunk_head(slots[ahead].get());
    }
    for (std::size_t at = 0; at < slots.size(); ++at) {
        if (at + invariant_prefetch_distance < slots.size()) {
            prefetch_chunk_head(slots[at + invariant_prefetch_distance].get());
        }
        const Chunk* chunk = slots[at].get();
        if (!chunk || !chunk->group || !chunk->group->active) {
            continue;
        }
        const ChunkGroup& group = *chunk->group;
        const bool placed = chunk->group_index < group.chunks.size() &&
                            group.chunk_records[chunk->group_index] == chunk &&
                            group.chunks[chunk->group_index] == chunk->key;
        ASSERT(placed && chunk->chunk_group == group.id, "chunk % has inconsistent group ownership", chunk->key);
        ASSERT(chunk->generation_state == ChunkGenerationState::READY, "group chunk % is not authoritative-ready",
               chunk->key);
        ++found;
    }
    if (found != listed) {
        report_group_chunk_failure(listed, found);
    }
}
