// FailedPathMemory: the `find_path` searches between tiles of different chunks that failed, by start
// and end tile. Walkers that cannot reach a task ask again and again from where they stand, and each
// failure costs a chunk search and the border checks; a remembered failure costs a lookup.
//
// A failure is forgotten, with all others, once the world changes in a way that could make the same
// search find something: a way opened (`chunk_traversal_revision`) or one closed through the
// occupancy writes (`chunk_traversal_closed_count`; the portal choice at a border is final, so
// closing a tempting portal can let the steps through). It is also dropped whole once it holds
// `failed_path_limit` failures. The caller reads the stamp before its search and hands the same one
// in with the failure, so a change while the search ran makes the failure count for nothing.
//
// Threads: any. The failures sit behind a mutex of their own, since searches run on every group
// thread with the world mutex released and on the main thread; no other lock is taken under it.
#pragma once

#include <cstddef>

#include "engine/types.h"
#include "engine/vector_math.h"

inline constexpr std::size_t failed_path_limit = 65536;

struct TraversalStamp {
    u64 opened = 0;  // `chunk_traversal_revision()`
    u64 closed = 0;  // `chunk_traversal_closed_count()`
    friend bool operator==(const TraversalStamp&, const TraversalStamp&) = default;
};
TraversalStamp current_traversal_stamp();

// Whether the search from start to end failed under this stamp.
bool path_failed_before(world_tile start, world_tile end, const TraversalStamp& stamp);
void remember_failed_path(world_tile start, world_tile end, const TraversalStamp& stamp);
