#include "game/navigation/open_tile_memo.h"

#include "game/navigation/tile_path.h"
#include "game/world/chunk.h"
#include "game/world/tilemap.h"

WaysStamp current_ways_stamp() {
    return {chunk_traversal_revision(), chunk_traversal_closed_count(), tilemap.next_chunk_serial,
            static_cast<u64>(tilemap.chunk_table.size())};
}

bool tile_traversable_remembered(OpenTileMemo& memo, world_tile tile) {
    const WaysStamp stamp = current_ways_stamp();
    if (memo.known && memo.tile == tile && memo.stamp == stamp) return true;
    const bool open = is_traversable_for_pathfinding(tile);
    memo.known = open;
    memo.tile = tile;
    memo.stamp = stamp;
    return open;
}
