// Chunk routes and portals: paths between any two tiles of the world, found in two levels. First a
// route of chunks by an A* search over the chunk grid, in which two side-adjacent chunks connect
// when their shared edge has a portal (a pair of facing traversable tiles); then, border by border
// along the route, a local tile path to the best portal of the next border, and a last local path
// to the end tile. `find_path` is the search elf workers walk by; `generated_chunk_route_exists`
// tells task and tool choices whether a route exists before work is assigned.
//
// A route only says that consecutive chunks share some portal, not that the tiles reached in a
// chunk connect to the portals of its next border. The choice at each border is final: when a later
// step fails, the whole search fails rather than trying another portal. The chunks' regions
// (game/world/chunk_regions.h) tell beforehand which portals the steps can reach at all, so portals
// walled off are not searched and a route whose steps cannot go through fails at once.
//
// Remembered answers: the routes `find_path` walks and the existence answers, in
// chunk_route_memory.h; the paths between chunks `find_path` found missing, in failed_path_memory.h;
// the tile searches of its border steps, in tile_path_memory.h. Each says what it keeps, until when,
// and behind which lock.
//
// Threads: any; the same reads as the tile search (tile_path.h), with chunks of every group.
#pragma once

#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/navigation/tile_path.h"

// One crossing between two side-adjacent chunks, in the direction of travel. Computed on demand,
// never stored.
struct ChunkPortal {
    world_tile exit{};   // on the first chunk's side of the shared edge
    world_tile entry{};  // the facing tile on the second chunk's side
};

// Chunk keys, end chunk first and start chunk last; consecutive keys are side neighbours.
using ChunkRoute = std::vector<chunk_key>;

struct ChunkRouteResult {
    ChunkRoute route;  // empty on failure
    bool ok = false;
};

struct PortalSegmentResult {
    Path segment;        // from current to the chosen exit, the exit first; empty on failure
    world_tile entry{};  // the chosen portal's entry; (0, 0) on failure
    bool ok = false;
};

// The chunk search gives up once it has expanded more chunks than this.
inline constexpr s64 chunk_search_expansion_limit = 4096;

// A path from start to end anywhere in the world: end first, start last. Logs one verbose
// Pathfinding line for its outcome.
PathSearchResult find_path(world_tile start, world_tile end);

// The chunk route between two READY chunks.
ChunkRouteResult find_chunk_path(chunk_key start, chunk_key end);
// For a equal to b, whether that chunk is READY; otherwise whether `find_chunk_path` succeeds.
bool generated_chunk_route_exists(chunk_key a, chunk_key b);
// The portals from one chunk into a side neighbour, along the edge by increasing coordinate; empty
// when either chunk is not READY or the chunks are not side neighbours.
std::vector<ChunkPortal> find_portals_between_chunks(chunk_key from, chunk_key to);
// Whether every chunk of the route is READY and each two consecutive ones are side neighbours that
// share a portal: the tests the chunk search makes at each step.
bool chunk_route_still_open(const ChunkRoute& route);
// Whether the two chunks share at least one portal.
bool chunks_share_traversable_portal(chunk_key a, chunk_key b);
// The Euclidean distance between two chunk keys, computed as for tiles.
f32 chunk_path_h(chunk_key a, chunk_key b);
// The local path from `current` (in `from`) to the portal of the from-to border whose segment tile
// count plus the distance from its entry to `target` is lowest; the earliest portal wins ties.
PortalSegmentResult choose_portal_segment(world_tile current, chunk_key from, chunk_key to, world_tile target);
