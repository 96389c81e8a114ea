// Chunk generation: one job per newly wanted chunk, run on a chunk-generation worker. The worker
// fills the chunk's tiles, populates it and gives the generated animals their ids; the main thread
// takes the job back in the integrate phase and uses it only while the chunk still matches it.
//
// Threads: the main thread creates a job and queues it; from then until it is taken back, the
// worker alone touches the job, the chunk's tiles, blocks and occupancy. The server's worker keeps
// the rows it prefetches from the database beside the job.
#pragma once

#include <memory>

#include "engine/types.h"
#include "engine/vector_math.h"

struct Chunk;
struct EntityStorage;

struct ChunkGenerationWork {
    Chunk* chunk = nullptr;  // null: nothing to generate
    chunk_key key{};
    u64 generation_serial = 0;  // the chunk's serial when the job was queued
    // Filled by population; never null for a queued job.
    std::unique_ptr<EntityStorage> generated_entities;
    // Seconds since process start.
    f64 queued_time_s = 0;
    f64 worker_start_time_s = 0;
    f64 worker_end_time_s = 0;

    ChunkGenerationWork();
    ChunkGenerationWork(ChunkGenerationWork&&) noexcept;
    ChunkGenerationWork& operator=(ChunkGenerationWork&&) noexcept;
    ~ChunkGenerationWork();
};

// A job for the chunk as it stands now (key, serial), with an empty candidates storage.
ChunkGenerationWork make_chunk_generation_work(Chunk* chunk, f64 queued_time_s);

// Fills the job's chunk and populates it. A job without a chunk does nothing; a job without a
// candidates storage is a broken invariant and stops the process before anything is written.
void generate_chunk(ChunkGenerationWork& work);
// What a worker does with one job without a database: times it, generates the chunk and gives the
// generated animals their ids. The server's worker adds its prefetch between the ids and the end.
void run_chunk_generation_job(ChunkGenerationWork& work);

// The chunk exists, has the key and still has the serial: the job's result belongs to it.
bool chunk_generation_matches(const Chunk* chunk, chunk_key key, u64 serial);
