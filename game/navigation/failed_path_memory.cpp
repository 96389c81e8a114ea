#include "game/navigation/failed_path_memory.h"

#include <mutex>

#include <boost/unordered/unordered_flat_map.hpp>

#include "game/navigation/tile_ends.h"
#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"

namespace {

std::mutex failed_paths_mutex;
boost::unordered_flat_map<TileEnds, char, TileEndsHash> failed_paths;
TraversalStamp failed_paths_stamp;  // the stamp `failed_paths` holds for

}  // namespace

TraversalStamp current_traversal_stamp() {
    return {chunk_traversal_revision(), chunk_traversal_closed_count()};
}

bool path_failed_before(world_tile start, world_tile end, const TraversalStamp& stamp) {
    std::lock_guard guard(failed_paths_mutex);
    if (failed_paths_stamp != stamp) {
        failed_paths.clear();
        failed_paths_stamp = stamp;
    }
    return failed_paths.contains(TileEnds{start, end});
}

void remember_failed_path(world_tile start, world_tile end, const TraversalStamp& stamp) {
    std::lock_guard guard(failed_paths_mutex);
    if (failed_paths_stamp != stamp) return;
    if (failed_paths.size() >= failed_path_limit) failed_paths.clear();
    failed_paths.emplace(TileEnds{start, end}, char{});
}
