// ChunkRegions: the connected regions of a chunk's traversable tiles, as the tile search moves (to
// any of the eight neighbours, inside the chunk). They answer "can the tile search from here reach
// there at all" without running it, so searches towards tiles walled off from the start are not
// run: an exhausted search costs every tile the start can reach, and the portal choice of a route
// may try up to 32 of them at each border.
//
// What must stay true: a "no" is never given for a tile the search could reach now. The regions
// are computed again after every change that may open a way (the chunk's own `traversal_revision`
// moved); a change that only closes ways may leave them stale, and a
// stale answer is then a "maybe" that costs a search, never a wrong "no".
//
// Threads: any. Each chunk's regions sit behind their own mutex; the traversal tests they are
// computed from are the reads a tile search makes (tile_path.h says why those are safe).
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <span>

#include "engine/types.h"
#include "game/world/tile_geometry.h"

struct Chunk;

// Per local tile, index y * 32 + x: 0 for an untraversable tile, the same number for tiles that a
// walk inside the chunk joins.
using ChunkRegionLabels = std::array<u16, chunk_tile_count>;

// A number no chunk's regions had before, from 1; any thread.
u64 next_chunk_regions_identity();

// A chunk's regions, owned by the chunk. The stamps say which state the labels were computed from;
// 0, which no chunk's revision is, until the first question. The labels are read under the mutex; the open edges, asked
// for at every step of a chunk search, are also read without it: they and their stamps are written under the mutex, the
// edges before the stamps, so a reader that sees current stamps sees edges of that state or of a later one, either of
// which is an answer it may give. The edges are computed alone (from the side tiles) when they are asked for before the
// labels, so they may be current while the labels are not.
struct ChunkRegions {
    // Made once per chunk and never again in this process, unlike the chunk's address, key or
    // generation serial, which a later chunk (after a world reset, say) may share: a memory of a
    // chunk's searches keyed by it never takes one chunk for another.
    const u64 identity = next_chunk_regions_identity();
    std::mutex mutex;
    u64 revision = 0;  // the chunk's `traversal_revision` then
    ChunkRegionLabels labels{};
    // Per side (+x, -x, +y, -y), bit i set when the side's tile i (by increasing coordinate) is
    // traversable.
    std::array<std::atomic<u32>, 4> open_edges{};
    std::atomic<u64> edges_revision{0};
};

// The regions a tile search from `start` walks in: the start's own, or, for a start that a block has
// taken since, those of its traversable neighbours.
struct StartRegions {
    std::array<u16, 8> labels{};
    std::size_t count = 0;

    bool holds(u16 label) const;
};
StartRegions start_regions(const ChunkRegionLabels& labels, local_tile start);

// The chunk's labels as it stands. False (and `out` untouched) when the chunk is not READY.
bool copy_chunk_regions(const Chunk& chunk, ChunkRegionLabels& out);

// The tiles along the side of the chunk facing `direction` (a unit step on one axis) that may be
// traversable: bit i for the tile of coordinate i along the side. A clear bit is certainly closed; a
// chunk that is not READY answers all bits set.
u32 chunk_open_edge_tiles(const Chunk& chunk, vec2l direction);

// The most tiles one call tests; a border has as many portals as a chunk has tiles along a side.
inline constexpr std::size_t chunk_reach_goal_limit = static_cast<std::size_t>(chunk_side_tiles);

// Bit i set when the tile search from `start` may reach `goals[i]` in the chunk as it stands; clear
// when it certainly cannot. A chunk that is not READY answers "maybe" for all.
u32 chunk_tiles_reachable(const Chunk& chunk, local_tile start, std::span<const local_tile> goals);
