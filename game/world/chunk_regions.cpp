#include "game/world/chunk_regions.h"

#include <bit>
#include <cstdlib>

#include "engine/assert.h"
#include "game/world/chunk.h"

namespace {

std::atomic<u64> regions_made{0};

std::size_t index_of(s64 x, s64 y) {
    return static_cast<std::size_t>(y * chunk_side_tiles + x);
}

bool inside(s64 x, s64 y) {
    return x >= 0 && x < chunk_side_tiles && y >= 0 && y < chunk_side_tiles;
}

// One row of a chunk as bits, bit x for column x.
using RowBits = std::array<u32, chunk_side_tiles>;

// The bits of `row` joined to `seed` along the row.
u32 fill_along_row(u32 seed, u32 row) {
    u32 filled = seed & row;
    for (;;) {
        const u32 grown = (filled | (filled << 1) | (filled >> 1)) & row;
        if (grown == filled) return filled;
        filled = grown;
    }
}

// Grows `region` (one seed bit to begin with) over `open` by the eight neighbours until it holds its
// whole region: sweeps down and up the rows, each row taking the tiles beside, above and below the
// region's tiles, until a sweep adds nothing.
void grow_region(RowBits& region, const RowBits& open) {
    const auto near = [](u32 bits) { return bits | (bits << 1) | (bits >> 1); };
    bool changed = true;
    while (changed) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            for (s64 i = 0; i < chunk_side_tiles; ++i) {
                const std::size_t y = static_cast<std::size_t>(pass == 0 ? i : chunk_side_tiles - 1 - i);
                u32 seed = region[y];
                if (y > 0) seed |= near(region[y - 1]);
                if (y + 1 < region.size()) seed |= near(region[y + 1]);
                const u32 grown = fill_along_row(seed, open[y]);
                if (grown != region[y]) {
                    region[y] = grown;
                    changed = true;
                }
            }
        }
    }
}

// The regions of the eight-neighbour moves of the tile search (no corner rule, as there), numbered
// from 1 in the order of each region's first tile by index y * 32 + x. Rows of bits grow each region
// whole, so a tile is looked at a few times per region rather than once per neighbour.
void label_regions(const Chunk& chunk, ChunkRegionLabels& labels) {
    RowBits remaining{};
    for (s64 y = 0; y < chunk_side_tiles; ++y) {
        for (s64 x = 0; x < chunk_side_tiles; ++x) {
            if (is_traversable(&chunk, local_tile{x, y})) remaining[static_cast<std::size_t>(y)] |= u32{1} << x;
        }
    }
    labels.fill(0);
    u16 next_label = 0;
    for (std::size_t first_row = 0; first_row < remaining.size(); ++first_row) {
        while (remaining[first_row] != 0) {
            RowBits region{};
            region[first_row] = remaining[first_row] & (~remaining[first_row] + 1u);  // the lowest bit
            grow_region(region, remaining);
            next_label += 1;
            for (std::size_t y = first_row; y < region.size(); ++y) {
                remaining[y] &= ~region[y];
                for (u32 bits = region[y]; bits != 0; bits &= bits - 1u) {
                    labels[index_of(std::countr_zero(bits), static_cast<s64>(y))] = next_label;
                }
            }
        }
    }
}

std::size_t side_of(vec2l direction) {
    if (direction.x == 1) return 0;
    if (direction.x == -1) return 1;
    if (direction.y == 1) return 2;
    return 3;
}

void mark_open_edges(const ChunkRegionLabels& labels, std::array<std::atomic<u32>, 4>& open_edges) {
    const s64 last = chunk_side_tiles - 1;
    std::array<u32, 4> edges{};
    for (s64 i = 0; i < chunk_side_tiles; ++i) {
        const u32 bit = u32{1} << i;
        if (labels[index_of(last, i)] != 0) edges[0] |= bit;
        if (labels[index_of(0, i)] != 0) edges[1] |= bit;
        if (labels[index_of(i, last)] != 0) edges[2] |= bit;
        if (labels[index_of(i, 0)] != 0) edges[3] |= bit;
    }
    for (std::size_t side = 0; side < edges.size(); ++side)
        open_edges[side].store(edges[side], std::memory_order_relaxed);
}

// The same sides tested tile by tile, without the labels.
void mark_open_edges(const Chunk& chunk, std::array<std::atomic<u32>, 4>& open_edges) {
    const s64 last = chunk_side_tiles - 1;
    std::array<u32, 4> edges{};
    for (s64 i = 0; i < chunk_side_tiles; ++i) {
        const u32 bit = u32{1} << i;
        if (is_traversable(&chunk, local_tile{last, i})) edges[0] |= bit;
        if (is_traversable(&chunk, local_tile{0, i})) edges[1] |= bit;
        if (is_traversable(&chunk, local_tile{i, last})) edges[2] |= bit;
        if (is_traversable(&chunk, local_tile{i, 0})) edges[3] |= bit;
    }
    for (std::size_t side = 0; side < edges.size(); ++side)
        open_edges[side].store(edges[side], std::memory_order_relaxed);
}

bool edges_current(const Chunk& chunk, const ChunkRegions& regions) {
    return regions.edges_revision.load(std::memory_order_acquire) ==
           chunk.traversal_revision.load(std::memory_order_acquire);
}

// The stamp is read before the labels are computed: a way opened meanwhile leaves them stale, and
// the next question computes them again.
const ChunkRegionLabels& current_labels(const Chunk& chunk, ChunkRegions& regions) {
    const u64 revision = chunk.traversal_revision.load(std::memory_order_acquire);
    if (regions.revision != revision) {
        label_regions(chunk, regions.labels);
        mark_open_edges(regions.labels, regions.open_edges);
        regions.revision = revision;
        regions.edges_revision.store(revision, std::memory_order_release);
    }
    return regions.labels;
}

}  // namespace

u64 next_chunk_regions_identity() {
    return regions_made.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool StartRegions::holds(u16 label) const {
    if (label == 0) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (labels[i] == label) return true;
    }
    return false;
}

StartRegions start_regions(const ChunkRegionLabels& labels, local_tile start) {
    StartRegions out;
    if (const u16 own = labels[index_of(start.x, start.y)]; own != 0) {
        out.labels[out.count++] = own;
        return out;
    }
    for (s64 dy = -1; dy <= 1; ++dy) {
        for (s64 dx = -1; dx <= 1; ++dx) {
            if (!inside(start.x + dx, start.y + dy)) continue;
            const u16 label = labels[index_of(start.x + dx, start.y + dy)];
            if (label != 0 && !out.holds(label)) out.labels[out.count++] = label;
        }
    }
    return out;
}

u32 chunk_tiles_reachable(const Chunk& chunk, local_tile start, std::span<const local_tile> goals) {
    ASSERT(goals.size() <= chunk_reach_goal_limit, "a reach test takes at most % tiles, not %", chunk_reach_goal_limit,
           goals.size());
    ASSERT(inside(start.x, start.y), "start % outside chunk %", start, chunk.key);
    const u32 all = goals.size() == 32 ? ~u32{0} : (u32{1} << goals.size()) - 1u;
    if (!chunk_is_ready(&chunk)) return all;
    std::lock_guard guard(chunk.regions->mutex);
    const ChunkRegionLabels& labels = current_labels(chunk, *chunk.regions);
    const StartRegions from = start_regions(labels, start);
    u32 reachable = 0;
    for (std::size_t i = 0; i < goals.size(); ++i) {
        ASSERT(inside(goals[i].x, goals[i].y), "goal % outside chunk %", goals[i], chunk.key);
        if (from.holds(labels[index_of(goals[i].x, goals[i].y)])) reachable |= u32{1} << i;
    }
    return reachable;
}

bool copy_chunk_regions(const Chunk& chunk, ChunkRegionLabels& out) {
    if (!chunk_is_ready(&chunk)) return false;
    std::lock_guard guard(chunk.regions->mutex);
    out = current_labels(chunk, *chunk.regions);
    return true;
}

u32 chunk_open_edge_tiles(const Chunk& chunk, vec2l direction) {
    ASSERT(std::abs(direction.x) + std::abs(direction.y) == 1, "% is no side of a chunk", direction);
    if (!chunk_is_ready(&chunk)) return ~u32{0};
    ChunkRegions& regions = *chunk.regions;
    const std::size_t side = side_of(direction);
    if (edges_current(chunk, regions)) return regions.open_edges[side].load(std::memory_order_relaxed);
    std::lock_guard guard(regions.mutex);
    if (!edges_current(chunk, regions)) {
        // A tile is labelled exactly when it is traversable, so the sides need only their own tiles
        // tested, not the whole chunk labelled: a chunk search asks for the sides of every chunk it
        // reaches, and far more chunks than it walks through. The stamp is read first, as for the
        // labels.
        const u64 revision = chunk.traversal_revision.load(std::memory_order_acquire);
        mark_open_edges(chunk, regions.open_edges);
        regions.edges_revision.store(revision, std::memory_order_release);
    }
    return regions.open_edges[side].load(std::memory_order_relaxed);
}
