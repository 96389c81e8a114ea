#include "support/wall_sites.h"

#include <iterator>

#include "game/world/tile_geometry.h"
#include "support/server_message.h"

namespace {

constexpr s64 requests_per_round = 64;

// Counted in place: a copy of the mirror's tasks for every tile would cost the square of the world.
s64 mirrored_tasks(const GameClient& player) {
    const MirrorObjects& objects = player.mirror().objects;
    const auto first = objects.lower_bound(MirrorKey{OBJECT_TYPE::TASK, 0, 0});
    const auto last = objects.upper_bound(MirrorKey{OBJECT_TYPE::TASK, 0xFF, ~u64{0}});
    return static_cast<s64>(std::distance(first, last));
}

// Every request sent before it has been served once the timetable comes back.
bool round_answered(GameClient& player) {
    player.connection().clear_inbox();
    return player.request(RPC_CLIENT_ID::GET_PLAYER_TIMETABLE) &&
           player.wait_for(event_of(RPC_SERVER_ID::PLAYER_TIMETABLE_SNAPSHOT), 60).has_value();
}

// The replication tick sends a round's tasks a moment after its answer: the count holds still over
// several answered rounds once everything made has arrived.
s64 settled_task_count(GameClient& player) {
    s64 count = mirrored_tasks(player);
    for (s64 still = 0; still < 20;) {
        if (!round_answered(player)) return count;
        const s64 now = mirrored_tasks(player);
        still = now == count ? still + 1 : 0;
        count = now;
    }
    return count;
}

}  // namespace

s64 stand_wall_sites(GameClient& player, const ChunkSet& chunks, s64 wanted_tasks) {
    s64 in_round = 0;
    for (const chunk_key key : chunks) {
        for (s64 y = 0; y < chunk_side_tiles; ++y) {
            for (s64 x = 0; x < chunk_side_tiles; ++x) {
                const world_tile tile{key.x * chunk_side_tiles + x, key.y * chunk_side_tiles + y};
                if (!player.request(RPC_CLIENT_ID::SPAWN_WALL, tile)) return mirrored_tasks(player);
                if (++in_round < requests_per_round) continue;
                in_round = 0;
                if (!round_answered(player)) return mirrored_tasks(player);
                if (mirrored_tasks(player) >= wanted_tasks) return settled_task_count(player);
            }
        }
    }
    return settled_task_count(player);
}
