#include "game/navigation/chunk_route_memory.h"

#include <mutex>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "game/world/chunk.h"
#include "game/world/tilemap.h"

namespace {

struct RouteEnds {
    chunk_key start{};
    chunk_key end{};
    friend bool operator==(const RouteEnds&, const RouteEnds&) = default;
};
struct RouteEndsHash {
    std::size_t operator()(const RouteEnds& ends) const noexcept {
        return (static_cast<std::size_t>(hash_chunk_key(ends.start)) << 32) ^ hash_chunk_key(ends.end);
    }
};

// What may have closed a known route since it was last found open: a way closed somewhere, or a
// chunk came or went (a chunk leaves READY only by going). A way that opened closes nothing.
struct RouteClosingStamp {
    u64 closed = 0;
    u64 chunks_made = 0;
    u64 chunks = 0;
    friend bool operator==(const RouteClosingStamp&, const RouteClosingStamp&) = default;
};

RouteClosingStamp current_route_closing_stamp() {
    return {chunk_traversal_closed_count(), tilemap.next_chunk_serial, static_cast<u64>(tilemap.chunk_table.size())};
}

struct KnownRoute {
    ChunkRoute route;
    RouteClosingStamp open_at;  // read before the route was last found open
};

std::mutex known_routes_mutex;
boost::unordered_flat_map<RouteEnds, KnownRoute, RouteEndsHash> known_routes;
boost::unordered_flat_map<RouteEnds, char, RouteEndsHash> missing_routes;
u64 missing_routes_revision = 0;  // the traversal revision `missing_routes` holds for

std::mutex found_routes_mutex;
boost::unordered_flat_map<RouteEnds, ChunkRouteResult, RouteEndsHash> found_routes;
ChunkRouteStamp found_routes_stamp;

struct ReusedRoute {
    chunk_key start{};
    chunk_key end{};
    ChunkRouteResult route;
};

struct RouteReuseState {
    s64 scopes = 0;
    std::vector<ReusedRoute> routes;
};

RouteReuseState& route_reuse_state() {
    thread_local RouteReuseState state;
    return state;
}

}  // namespace

RememberedRouteExistence recall_chunk_route_existence(chunk_key start, chunk_key end, u64 revision) {
    const RouteEnds ends{start, end};
    std::lock_guard guard(known_routes_mutex);
    if (missing_routes_revision != revision) {
        missing_routes.clear();
        missing_routes_revision = revision;
    }
    if (missing_routes.contains(ends)) return RememberedRouteExistence::MISSING;
    const auto known = known_routes.find(ends);
    if (known != known_routes.end()) {
        // Read before the test: a way closed while it runs leaves the route to be tested again.
        const RouteClosingStamp now = current_route_closing_stamp();
        // Nothing that could close it happened since it was found open, so the test would pass.
        if (known->second.open_at == now) return RememberedRouteExistence::EXISTS;
        if (chunk_route_still_open(known->second.route)) {
            known->second.open_at = now;
            return RememberedRouteExistence::EXISTS;
        }
        known_routes.erase(known);
    }
    return RememberedRouteExistence::UNKNOWN;
}

void remember_chunk_route_existence(chunk_key start, chunk_key end, u64 revision, ChunkRouteResult found) {
    const RouteEnds ends{start, end};
    std::lock_guard guard(known_routes_mutex);
    if (!found.ok) {
        if (missing_routes_revision == revision) {
            if (missing_routes.size() >= known_route_limit) missing_routes.clear();
            missing_routes.emplace(ends, char{});
        }
        return;
    }
    // A route found is checked again at its next use, so it needs no revision; no stamp matches a
    // closed count past every count there will be, so that check walks the route.
    if (known_routes.size() >= known_route_limit) known_routes.clear();
    known_routes.insert_or_assign(ends, KnownRoute{std::move(found.route), {~u64{0}, 0, 0}});
}

ChunkRouteStamp current_chunk_route_stamp() {
    return {chunk_traversal_revision(), chunk_traversal_closed_count(), tilemap.chunk_table.size()};
}

std::optional<ChunkRouteResult> recall_found_chunk_route(chunk_key start, chunk_key end, const ChunkRouteStamp& stamp) {
    std::lock_guard guard(found_routes_mutex);
    if (found_routes_stamp != stamp) {
        found_routes.clear();
        found_routes_stamp = stamp;
    }
    const auto known = found_routes.find(RouteEnds{start, end});
    if (known == found_routes.end()) return std::nullopt;
    if (!known->second.ok || chunk_route_still_open(known->second.route)) return known->second;
    found_routes.erase(known);
    return std::nullopt;
}

void remember_found_chunk_route(chunk_key start, chunk_key end, const ChunkRouteStamp& stamp,
                                const ChunkRouteResult& found) {
    std::lock_guard guard(found_routes_mutex);
    if (found_routes_stamp != stamp) return;
    if (found_routes.size() >= known_route_limit) found_routes.clear();
    found_routes.insert_or_assign(RouteEnds{start, end}, found);
}

ChunkRouteReuse::ChunkRouteReuse() {
    route_reuse_state().scopes += 1;
}

ChunkRouteReuse::~ChunkRouteReuse() {
    RouteReuseState& reuse = route_reuse_state();
    reuse.scopes -= 1;
    if (reuse.scopes == 0) reuse.routes.clear();
}

const ChunkRouteResult* reused_chunk_route(chunk_key start, chunk_key end) {
    const RouteReuseState& reuse = route_reuse_state();
    if (reuse.scopes == 0) return nullptr;
    for (const ReusedRoute& known : reuse.routes) {
        if (known.start == start && known.end == end) return &known.route;
    }
    return nullptr;
}

void keep_reused_chunk_route(chunk_key start, chunk_key end, const ChunkRouteResult& found) {
    RouteReuseState& reuse = route_reuse_state();
    if (reuse.scopes == 0) return;
    reuse.routes.push_back({start, end, found});
}
