#include "game/world/chunk_generation.h"

#include "engine/assert.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/entity/entity_storage.h"
#include "game/world/chunk.h"
#include "game/world/chunk_population.h"
#include "game/world/generated_ids.h"
#include "game/world/terrain.h"

ChunkGenerationWork::ChunkGenerationWork() = default;
ChunkGenerationWork::ChunkGenerationWork(ChunkGenerationWork&&) noexcept = default;
ChunkGenerationWork& ChunkGenerationWork::operator=(ChunkGenerationWork&&) noexcept = default;
ChunkGenerationWork::~ChunkGenerationWork() = default;

ChunkGenerationWork make_chunk_generation_work(Chunk* chunk, f64 queued_time_s) {
    ChunkGenerationWork work;
    work.chunk = chunk;
    if (chunk) {
        work.key = chunk->key;
        work.generation_serial = chunk->generation_serial;
    }
    work.generated_entities = std::make_unique<EntityStorage>();
    work.queued_time_s = queued_time_s;
    return work;
}

void generate_chunk(ChunkGenerationWork& work) {
    if (!work.chunk) return;
    ASSERT(work.generated_entities != nullptr, "chunk generation job for % has no generated entity storage", work.key);
    Chunk& chunk = *work.chunk;
    log_info(CONTENT, "Generating chunk %", chunk.key);
    generate_chunk_tiles(chunk);
    populate_authoritative_generated_chunk(&chunk, work.generated_entities.get());
}

void run_chunk_generation_job(ChunkGenerationWork& work) {
    work.worker_start_time_s = monotonic_seconds();
    generate_chunk(work);
    assign_generated_entity_ids(work.generated_entities.get());
    work.worker_end_time_s = monotonic_seconds();
}

bool chunk_generation_matches(const Chunk* chunk, chunk_key key, u64 serial) {
    return chunk && chunk->key == key && chunk->generation_serial == serial;
}
