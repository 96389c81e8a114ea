// Chunk integration: how a chunk whose generation has finished becomes part of the world, on the
// main thread in the integrate phase. It turns FINALIZING, joins a chunk group, and its generated
// animals are attached to that group; the server then applies the chunk's stored rows; last its
// generated blocks receive their ids and the chunk turns READY, from when the groups simulate it.
//
// Threads: main thread only, outside the chunk-group window, after the generation worker has
// handed the job back (which orders the worker's writes to the chunk before these reads).
#pragma once

#include "engine/vector_math.h"

struct Chunk;
struct ChunkGenerationWork;

// FINALIZING, the group, then every live candidate (cows, elf workers, pigs in storage order) with
// its id attached to the group. The job must still match its chunk (`chunk_generation_matches`)
// and the chunk must be GENERATING_TILES; both are the caller's to check.
void begin_chunk_integration(ChunkGenerationWork& work);
// The generated blocks' ids (turning their tile reservations into ids), then READY.
void finish_chunk_integration(Chunk& chunk);
// Both, for a world without stored rows (tests, benchmarks).
void integrate_generated_chunk(ChunkGenerationWork& work);
// The whole life of a new chunk on the calling thread, as the server's worker and integrate phase
// would run it without a database: created, generated, populated, integrated; READY in its group.
// Null when the key is loaded already or refused (`init_chunk`).
Chunk* generate_and_integrate_chunk(chunk_key key);
