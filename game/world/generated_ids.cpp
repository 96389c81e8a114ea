#include "game/world/generated_ids.h"

#include "engine/fnv1a.h"
#include "engine/metrics.h"
#include "engine/platform/clock.h"
#include "game/block/block.h"
#include "game/block/block_model.h"
#include "game/block/block_storage.h"
#include "game/entity/entity.h"
#include "game/entity/entity_storage.h"
#include "game/world/chunk.h"
#include "game/world/chunk_lifecycle_port.h"
#include "game/world/tile_chance.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

u64 make_generated_id(u64 world_seed, u8 kind_code, world_tile tile) {
    u64 state = fnv1a64_add_u64(fnv1a64_offset_basis, 1);
    state = fnv1a64_add_u64(state, world_seed);
    state = fnv1a64_add_byte(state, kind_code);
    for (int pad = 0; pad < 7; ++pad) state = fnv1a64_add_byte(state, 0);
    state = fnv1a64_add_u64(state, static_cast<u64>(tile.x));
    state = fnv1a64_add_u64(state, static_cast<u64>(tile.y));
    constexpr u64 low_62_bits = generated_id_bit - 1;
    return (state & low_62_bits) | generated_id_bit;
}

block_id make_generated_block_id(BLOCK_TYPE kind, world_tile tile) {
    return block_id{make_generated_id(world_generation_seeds.world_seed, to_underlying(kind), tile)};
}

entity_id make_generated_entity_id(ENTITY_TYPE kind, world_tile tile) {
    return entity_id{make_generated_id(world_generation_seeds.world_seed, to_underlying(kind), tile)};
}

namespace {

// The id a block is to carry: generated when ownerless, its own (remembered) when it has one,
// else a new counter id.
block_id generated_block_id_for(const Block& block) {
    if (!block.owner_id) return make_generated_block_id(block.block_type, block.pos);
    if (block.id) {
        remember_block_id(block.id);
        return block.id;
    }
    return next_block_id();
}

bool block_is_live(const Block& block) {
    return (to_underlying(block.state) & to_underlying(BLOCK_STATE::DESTROYED)) == 0;
}

// The id an entity is to carry: generated when ownerless, its own (remembered) when it has one,
// else a new counter id.
entity_id generated_entity_id_for(const Entity& entity) {
    if (!entity.owner_id) return make_generated_entity_id(entity.entity_type, world_to_tile(entity.p));
    if (entity.id) {
        remember_entity_id(entity.id);
        return entity.id;
    }
    return next_entity_id();
}

bool entity_is_live(const Entity& entity) {
    return (to_underlying(entity.lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) == 0;
}

}  // namespace

void assign_generated_entity_id(Entity& entity) {
    entity.id = generated_entity_id_for(entity);
}

void assign_generated_entity_ids(EntityStorage* storage) {
    if (!storage) return;
    // Cows, elf workers, pigs: the storage's walk order. The index follows each change.
    kind_storage_for_each(*storage, [&](Entity& entity) {
        if (entity_is_live(entity)) change_stored_entity_id(*storage, entity, generated_entity_id_for(entity));
    });
}

void assign_generated_block_id(Block& block) {
    block.id = generated_block_id_for(block);
}

f64 assign_generated_chunk_block_ids(Chunk& chunk) {
    const f64 start_s = monotonic_seconds();
    BlockStorage& storage = *chunk.blocks;
    // Kinds in BLOCK_TYPE order, each in storage order. Changing an id and registering it touch
    // the id index and the occupancy, never the arrays being walked.
    for_each_stored_block(storage, [&](Block& block) {
        if (!block_is_live(block)) return;
        change_stored_block_id(storage, block, generated_block_id_for(block));
        register_block_in_chunk(block.id, chunk_key_of_tile(block.pos));
        initialize_generated_block_target_state(&block, start_s);
    });
    const f64 elapsed_ms = perf_elapsed_ms(start_s);
    Metric_Accumulator& metric = metric_accumulator_for(metric_location(), "assign_generated_chunk_block_ids", {});
    metric.sum += elapsed_ms;
    metric.count += 1;
    return elapsed_ms;
}
