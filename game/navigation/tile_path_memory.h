// TilePathMemory: the answers of the tile search between two tiles of one chunk (`a_star`) that the
// border steps of `find_path` asked for, kept by start and goal tile. The steps search from the
// same tiles to the same portal exits again and again: for the target and each of its neighbours
// beyond a border, for every walker that stands on the entry of the same portal, and for each
// walker that plans again from where it stands; a lookup costs far less than a search.
//
// An answer stands while its chunk is the same chunk (`ChunkRegions::identity`) and none of its
// tiles changed in a way that may open or close a way (the chunk's `traversal_revision`). The search reads nothing but
// that chunk's tiles, so until then it would find the very same path, ties included, and reach the expansion limit at
// the same step: an answer at the limit gives its warning again. A search that lost its chunk while it ran is not kept.
// A goal the chunk's regions wall off from the start is refused without a search, and without the warning such a search
// may reach. The stamp is read before the search, so a change while it runs makes its answer count for nothing. A shard
// holding `tile_path_shard_limit` answers is dropped whole.
//
// Threads: any. The answers are spread over shards by start and goal, each behind a mutex of its
// own under which no other lock is taken, so the group threads seldom wait on one another.
#pragma once

#include <cstddef>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/navigation/tile_path.h"

inline constexpr std::size_t tile_path_shard_count = 64;
inline constexpr std::size_t tile_path_shard_limit = 256;

// What `a_star` answers, from the memory when it holds the answer.
PathSearchResult remembered_a_star(world_tile start, world_tile goal);
