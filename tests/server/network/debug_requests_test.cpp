// The debug game-state picture of a rectangle: what it lists, and the chunks it does not read.
#include <gtest/gtest.h>

#include "game/block/block_spawn.h"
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

}  // namespace
