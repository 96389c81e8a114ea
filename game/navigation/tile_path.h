// Tile path search: the A* search between two tiles of one chunk over the eight neighbours of each
// tile, the tests that decide which tiles a path may start from and enter, and the two helpers that
// turn search results into walking order. Cows and pigs call `a_star` for their wander walks; the
// chunk routes (chunk_route.h) and the interaction paths (interaction_path.h) are built on it.
//
// Path order: element 0 is the goal, the last element the start tile, both included; consecutive
// elements are side or diagonal neighbours. Movers take their next waypoint from the end. A path
// from a tile to itself has one element; a failed search returns an empty path.
//
// Threads: any. A search only reads the world store (the chunk table, generation states, terrain,
// occupancy and block kinds) and keeps its scratch state to itself. Those reads are safe while the
// groups run because chunks, their states and their occupancy change only on the main thread
// outside the chunk-group window, and the fields a search reads of a block (its id and kind) never
// change while the block stands; the group threads change other fields of blocks (growth, health).
// Searches on the elf pass run with the world mutex released (`WorldUnlock`).
#pragma once

#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"

struct Chunk;

// A path of tiles, owned by the caller; callers keep paths across steps.
using Path = std::vector<world_tile>;

struct PathSearchResult {
    Path path;  // goal first, start last; empty on failure
    bool ok = false;
};

// A search gives up once it has expanded more tiles than this (counting every expansion, so a tile
// expanded twice counts twice).
inline constexpr s64 tile_search_expansion_limit = 1024;

// The chunk when it is loaded and READY; null otherwise (a chunk being generated counts as missing).
const Chunk* get_generated_chunk_for_pathfinding(chunk_key key);
// The tile's chunk is READY and the tile is traversable in it: the test for every tile a path enters.
bool is_traversable_generated_tile(world_tile tile);
// The same test, for the animals and the movement nodes.
bool is_traversable_for_pathfinding(world_tile tile);
// The tile's chunk is READY and its terrain is GRASS; blocks are not looked at, so a walker on a tile
// that a block has since taken can still leave it.
bool is_valid_pathfinding_origin(world_tile tile);

// The straight-line distance between two tiles: the heuristic of `a_star`.
f32 h(world_tile a, world_tile b);

// The fewest tiles any path from a to b can have: one step moves at most one tile on each axis. Both
// tiles must lie in loadable chunks (their differences then fit easily).
s64 fewest_path_tiles(world_tile a, world_tile b);

// A path between two tiles of the same chunk. Fails silently for an invalid start, an untraversable
// goal, start and goal in different chunks, a chunk that stops being READY or an exhausted open set;
// fails with the warning "A* took too long: ..." once the expansion limit is passed.
PathSearchResult a_star(world_tile start, world_tile goal);

// The chunk `a_star` searches in: the READY chunk of both tiles when start is a valid origin and the
// goal traversable; null when `a_star` refuses at once.
const Chunk* a_star_chunk(world_tile start, world_tile goal);
// The warning of a search between two tiles that passed the expansion limit.
void warn_a_star_limit(world_tile start, world_tile goal, s64 expanded, s64 open_count);

// Appends a segment in search order (goal first) to a path in walking order (start first), walking
// the segment from its last element to its first and skipping a tile equal to the destination's
// current last tile, so a seam tile is not repeated.
void append_path_segment_forward(Path& destination, const Path& segment);
// A new path with the same tiles in reverse order; the argument is left as it was.
Path reverse_forward_path(const Path& path);
