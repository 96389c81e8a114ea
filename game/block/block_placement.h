// The placement checks every placement path asks before a block takes a tile: at most one block
// stands on a tile (the chunk's occupancy), and a player places only on the grass of a finished
// chunk. They read the chunk only and report through their answer.
//
// Threads: the main thread outside the chunk-group window, or the generation worker of a chunk not
// yet in the world (`can_place_block` only).
#pragma once

#include "engine/vector_math.h"

struct Chunk;

// The tile lies in the chunk and is free. Neither the generation state nor the terrain is tested:
// the check for generated blocks, stored blocks read back, and `attach_block_to_world`.
bool can_place_block(const Chunk* chunk, world_tile tile);
// The chunk is given and READY, the tile lies in it, its terrain is walkable (grass) and it is free,
// tested in that order: the check before every player placement.
bool can_place_block_at(const Chunk* chunk, world_tile tile);
// The same for the loaded chunk holding the tile.
bool can_place_block_at(world_tile tile);
