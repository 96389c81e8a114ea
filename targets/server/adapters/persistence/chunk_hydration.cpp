#include "targets/server/adapters/persistence/chunk_hydration.h"

bool prepare_generated_chunk_work_for_target(ChunkGenerationWork&, Db_Connection*, ChunkHydrationResults&) {
    return true;
}

void finalize_generated_chunk(Chunk&, ChunkHydrationResults&) {}
