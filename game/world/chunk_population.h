// Chunk population: right after a chunk's terrain is generated, on the same generation worker, its
// grass tiles receive trees, iron ore and bushes, and cows and pigs are collected for the chunk,
// each where its tile chance (tile_chance.h) is above its threshold.
//
// Threads: the generation worker of the chunk only; it writes that chunk's blocks and occupancy
// and the job's candidates, nothing shared. Blocks are inserted with id 0 and reserve their tiles;
// they get their ids when the main thread integrates the chunk (generated_ids.h).
#pragma once

#include "engine/types.h"

struct Chunk;
struct EntityStorage;

// A chance strictly above these places the object.
inline constexpr f32 tree_chance_threshold = 0.9f;
inline constexpr f32 ore_chance_threshold = 0.9f;
inline constexpr f32 bush_chance_threshold = 0.999f;
inline constexpr f32 cow_chance_threshold = 0.999f;
inline constexpr f32 pig_chance_threshold = 0.9995f;

// Row by row, every GRASS tile in turn: a tree unless one of its eight neighbouring world tiles is
// WATER by the terrain rule (also in chunks not generated yet), then iron ore, then a bush (the
// first that fits the free tile wins); then, only on a tile left free, a cow and a pig at the
// tile's centre into the candidates. The chunk's tiles must be its generated terrain, as
// `generate_chunk_tiles` leaves them. A null chunk does nothing; a null storage adds no animal.
void populate_authoritative_generated_chunk(Chunk* chunk, EntityStorage* generated_entities);
