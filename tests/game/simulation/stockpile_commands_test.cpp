// The stockpile creation command: corners in either order, areas that are empty, cross a chunk
// or are too far out, chunks missing or not ready, and a player without a task manager.
#include <gtest/gtest.h>

#include <limits>

#include "game/production/stockpile.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/stockpile_commands.h"
#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"
#include "support/production_world.h"

namespace {

using enum AuthoritativeCommandError;

constexpr player_id owner{7};

struct StockpileCommandsTest : ProductionWorldFixture {
    void SetUp() override {
        ProductionWorldFixture::SetUp();
        add_worker_player(owner);
        ready_chunk(chunk_key_of_tile({4, 4}));
    }
    static AuthoritativeCommandResult run(player_id actor, world_tile start, world_tile end) {
        return execute_authoritative_game_command(QueuedGameCommand{actor, make_create_stockpile_command(start, end)});
    }
};

TEST_F(StockpileCommandsTest, CornersInEitherOrderGiveTheSameRectangle) {
    get_player(owner)->task_manager.reset();  // not needed for a stockpile
    const AuthoritativeCommandResult result = run(owner, {6, 2}, {2, 5});
    ASSERT_TRUE(result.accepted) << to_underlying(result.error);
    const Stockpile* stockpile = get_stockpile(stockpile_id{result.subject_id});
    ASSERT_NE(stockpile, nullptr);
    EXPECT_EQ(stockpile->start, (world_tile{2, 2}));
    EXPECT_EQ(stockpile->end, (world_tile{6, 5}));
}

TEST_F(StockpileCommandsTest, RefusalsCarryTheirCodes) {
    constexpr s64 far = std::numeric_limits<s64>::max() - 1;
    const struct {
        player_id actor;
        world_tile start;
        world_tile end;
        AuthoritativeCommandError error;
    } cases[] = {
        {player_id{}, {2, 2}, {4, 4}, INVALID_ACTOR},
        {player_id{99}, {2, 2}, {4, 4}, MISSING_PLAYER},
        {owner, {2, 2}, {2, 8}, INVALID_AREA},    // no width
        {owner, {30, 2}, {34, 4}, INVALID_AREA},  // crosses a chunk border
        {owner, {far, far}, {far - 3, far - 3}, MISSING_CHUNK},
        {owner, {-far, -far}, {far, far}, INVALID_AREA},
    };
    for (const auto& c : cases) {
        const AuthoritativeCommandResult result = run(c.actor, c.start, c.end);
        EXPECT_FALSE(result.accepted);
        EXPECT_EQ(result.error, c.error) << to_underlying(c.error);
    }
    ready_chunk(chunk_key_of_tile({4, 4})).generation_state = ChunkGenerationState::FINALIZING;
    EXPECT_EQ(run(owner, {2, 2}, {4, 4}).error, CHUNK_NOT_READY);
    Chunk& chunk = ready_chunk(chunk_key_of_tile({4, 4}));
    chunk.generation_state = ChunkGenerationState::READY;
    note_chunk_traversal_opened(chunk);
}

}  // namespace
