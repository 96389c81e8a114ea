// The debug game-state picture of a rectangle: what it lists, the chunks it does not read, and
// what it costs of its client's allowance.
#include <gtest/gtest.h>

#include "game/block/block_spawn.h"
#include "game/entity/entity_spawn.h"
#include "game/item/item_spawn.h"
#include "game/server_limits.h"
#include "game/world/chunk.h"
#include "support/world_fixture.h"
#include "targets/server/adapters/network/debug_requests.h"

namespace {

using DebugRequests = WorldFixture;

// A chunk whose generation worker may be filling it is passed over: the worker writes its block
// storage without a lock, and any client on loopback may ask for the picture at any time.
TEST_F(DebugRequests, TheSnapshotListsNoBlockOfAChunkStillBeingGenerated) {
    Chunk& chunk = ready_chunk({0, 0});
    ASSERT_TRUE(spawn_wheat(player_id{1}, {3, 3}).ok);
    for (const ChunkGenerationState state :
         {ChunkGenerationState::GENERATING_TILES, ChunkGenerationState::TILES_READY}) {
        chunk.generation_state = state;
        const DebugGameStateSnapshot seen = build_debug_game_state_snapshot({0, 0}, {31, 31}, player_id{1});
        EXPECT_EQ(seen.wheat_count, 0) << to_underlying(state);
    }
    chunk.generation_state = ChunkGenerationState::READY;
    const DebugGameStateSnapshot seen = build_debug_game_state_snapshot({0, 0}, {31, 31}, player_id{1});
    EXPECT_EQ(seen.wheat_count, 1);
}

// A query's walk passes over every chunk, item stack and entity: it costs a share for each so many
// of them the world holds, never less than one.
TEST_F(DebugRequests, AQueryCostsByTheRecordsItsWalkPassesOver) {
    ServerLimits limits;
    limits.debug_query_walk_records = 4;
    set_server_limits(limits);
    ready_chunk({0, 0});
    EXPECT_EQ(debug_query_cost(), 1.0);  // one chunk: a share's worth at most
    for (s64 i = 0; i < 5; ++i) {
        ASSERT_TRUE(spawn_cow(player_id{}, world_pos{static_cast<f32>(i) * 32.0f + 4.0f, 4.0f}).ok);
    }
    for (s64 i = 0; i < 6; ++i) ASSERT_TRUE(spawn_item_in_world(ITEM_TYPE::LOG, {i, 3}, 1, player_id{1}).ok);
    EXPECT_EQ(debug_query_cost(), 3.0);  // 1 chunk, 5 animals and 6 stacks
    set_server_limits(ServerLimits{});
}

}  // namespace
