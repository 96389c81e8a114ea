// ChunkRouteMemory: the answers of the chunk search (`find_chunk_path`) remembered by start and end
// chunk. Idle elf workers ask for the same routes frame after frame, walkers towards the tiles around
// one target ask for the same route several times over, and a search for a route that does not
// exist expands every chunk it can reach; a lookup costs far less.
//
// What it remembers, and when that is forgotten:
// - The answers of `generated_chunk_route_exists`. A route found answers again while it passes
//   `chunk_route_still_open`, which is not walked again while no way closed and no chunk came or
//   went since the route last passed it. A route missing answers again until a way may have opened
//   (`chunk_traversal_revision` moved): until then the same search would find nothing again.
// - The routes `find_path` walks and those `generated_chunk_route_exists` searched (a worker's walk
//   to a task asks for the route its offer asked about), while no way opens or closes and no chunk
//   comes or goes (the `ChunkRouteStamp`): which of several equal routes the search finds depends on
//   every chunk it looks at, so only while nothing changed is the remembered route the very one it
//   would find. It must also still pass `chunk_route_still_open`, which keeps a chunk that left
//   READY unseen by the counts from being walked through.
// Each memory is dropped whole once it holds `known_route_limit` answers. A caller reads the stamp
// or revision before its search and hands it in with the answer, so a change while the search ran
// makes the answer count for nothing.
//
// Beside them, a `ChunkRouteReuse` scope lets one thread's `find_path` calls take the routes found
// within the scope again without even the lookup.
//
// Threads: any. The two shared memories sit behind mutexes of their own, since searches run on
// every group thread with the world mutex released and on the main thread; no other lock is taken
// while one is held except the chunk regions' own (through `chunk_route_still_open`). The routes of
// a reuse scope belong to its thread.
#pragma once

#include <cstddef>
#include <optional>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/navigation/chunk_route.h"

// The answers a memory may hold before it is dropped whole.
inline constexpr std::size_t known_route_limit = 65536;

// What `generated_chunk_route_exists` knows of a route without searching.
enum class RememberedRouteExistence : u8 { UNKNOWN, EXISTS, MISSING };

// `revision` is `chunk_traversal_revision()` as read before the search this lookup may save.
RememberedRouteExistence recall_chunk_route_existence(chunk_key start, chunk_key end, u64 revision);
// The answer of the search made after `recall_chunk_route_existence` said UNKNOWN.
void remember_chunk_route_existence(chunk_key start, chunk_key end, u64 revision, ChunkRouteResult found);

// The state of the world a route `find_path` walks was found in.
struct ChunkRouteStamp {
    u64 opened = 0;          // `chunk_traversal_revision()`
    u64 closed = 0;          // `chunk_traversal_closed_count()`
    std::size_t chunks = 0;  // chunks in the world store
    friend bool operator==(const ChunkRouteStamp&, const ChunkRouteStamp&) = default;
};
ChunkRouteStamp current_chunk_route_stamp();

// The answer found before under the same stamp, failures included; none when there is none or the
// route found has closed since.
std::optional<ChunkRouteResult> recall_found_chunk_route(chunk_key start, chunk_key end, const ChunkRouteStamp& stamp);
void remember_found_chunk_route(chunk_key start, chunk_key end, const ChunkRouteStamp& stamp,
                                const ChunkRouteResult& found);

// While one lives, the `find_path` calls of its thread reuse the chunk route found for the same start
// and end chunks instead of searching it again: for a few searches made one after the other, towards
// the tiles around one target, in a world that does not change meanwhile. Scopes may nest.
class ChunkRouteReuse {
public:
    ChunkRouteReuse();
    ~ChunkRouteReuse();
    ChunkRouteReuse(const ChunkRouteReuse&) = delete;
    ChunkRouteReuse& operator=(const ChunkRouteReuse&) = delete;
};
// The route kept by the thread's reuse scope; null outside a scope or before it was kept.
const ChunkRouteResult* reused_chunk_route(chunk_key start, chunk_key end);
// Keeps the answer for the rest of the thread's outermost scope; nothing outside a scope.
void keep_reused_chunk_route(chunk_key start, chunk_key end, const ChunkRouteResult& found);
