#include "game/world/chunk_integration.h"

#include "engine/assert.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "engine/type_name.h"
#include "game/entity/entity_spawn.h"
#include "game/entity/entity_storage.h"
#include "game/world/chunk.h"
#include "game/world/chunk_generation.h"
#include "game/world/generated_ids.h"
#include "game/world/group_membership.h"
#include "game/world/tilemap.h"

namespace {

template <class Kind>
void attach_candidates(BucketArray<Kind>& candidates, ChunkGroup* group) {
    candidates.for_each([group](Kind& entity, BucketSlot) {
        if ((to_underlying(entity.lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) != 0) {
            return;
        }
        assign_generated_entity_id(entity);
        EntitySpawnResult attached = attach_entity_to_group(group, std::move(entity));
        if (!attached.ok) log_error(CONTENT, "Failed to attach generated %: %", type_name<Kind>(), attached.error);
    });
}

}  // namespace

void begin_chunk_integration(ChunkGenerationWork& work) {
    ASSERT(work.chunk && work.generated_entities, "chunk integration of an empty generation job %", work.key);
    Chunk& chunk = *work.chunk;
    chunk.generation_state = ChunkGenerationState::FINALIZING;
    add_chunk_to_a_group_or_make_a_new_one(chunk);
    EntityStorage& candidates = *work.generated_entities;
    attach_candidates(stored_cows(candidates), chunk.group);
    attach_candidates(stored_elves(candidates), chunk.group);
    attach_candidates(stored_pigs(candidates), chunk.group);
    reset_entity_storage(candidates);
}

void finish_chunk_integration(Chunk& chunk) {
    assign_generated_chunk_block_ids(chunk);
    chunk.generation_state = ChunkGenerationState::READY;
    note_chunk_traversal_opened(chunk);
}

void integrate_generated_chunk(ChunkGenerationWork& work) {
    begin_chunk_integration(work);
    finish_chunk_integration(*work.chunk);
}

Chunk* generate_and_integrate_chunk(chunk_key key) {
    if (get_chunk(key)) {
        return nullptr;
    }
    Chunk* chunk = init_chunk(key);
    if (!chunk) {
        return nullptr;
    }
    chunk->generation_state = ChunkGenerationState::GENERATING_TILES;
    ChunkGenerationWork work = make_chunk_generation_work(chunk, monotonic_seconds());
    run_chunk_generation_job(work);
    integrate_generated_chunk(work);
    return chunk;
}
