// What a player keeps standing by its commands: stockpiles and their tiles, fields ordered sown,
// entities spawned. Past its share a command is refused and changes nothing, another player is not
// held back, and the counts come from what is stored, so a restart counts what it loaded.
#include <gtest/gtest.h>

#include "game/entity/entity.h"
#include "game/entity/entity_storage.h"
#include "game/production/stockpile.h"
#include "game/server_limits.h"
#include "game/simulation/area_harvest_commands.h"
#include "game/simulation/construction_commands.h"
#include "game/simulation/entity_spawn_command.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/player_holdings.h"
#include "game/simulation/players_table.h"
#include "game/simulation/stockpile_commands.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/production_world.h"

namespace {

using enum AuthoritativeCommandError;

constexpr player_id owner{7};
constexpr player_id other{8};

struct PlayerHoldingsTest : ProductionWorldFixture {
    void SetUp() override {
        ProductionWorldFixture::SetUp();
        add_worker_player(owner);
        add_worker_player(other);
        ready_chunk(chunk_key_of_tile({0, 0}));
        ServerLimits limits;
        limits.stockpiles_per_player = 3;
        limits.stockpile_tiles_per_player = 10;
        limits.fields_per_player = 5;
        limits.spawned_entities_per_player = 2;
        limits.build_sites_per_player = 2;
        set_server_limits(limits);
    }
    void TearDown() override {
        set_server_limits(ServerLimits{});
        ProductionWorldFixture::TearDown();
    }
    static AuthoritativeCommandResult run(player_id actor, const AuthoritativeGameCommand& command) {
        return execute_authoritative_game_command(QueuedGameCommand{actor, command});
    }
    static AuthoritativeCommandResult stockpile(player_id actor, world_tile start, world_tile end) {
        return run(actor, make_create_stockpile_command(start, end));
    }
    static s64 owned_entities(player_id player) {
        s64 count = 0;
        for (ChunkGroup* group : tilemap.active_groups) {
            kind_storage_for_each(*group->entities,
                                  [&](Entity& entity) { count += entity.owner_id == player ? 1 : 0; });
        }
        return count;
    }
};

TEST_F(PlayerHoldingsTest, StockpilesAreBoundedInCountAndTilesAndCountedFromTheTable) {
    EXPECT_TRUE(stockpile(owner, {0, 0}, {2, 2}).accepted);  // 4 tiles
    EXPECT_TRUE(stockpile(owner, {4, 0}, {6, 2}).accepted);  // 8
    take_changes();
    // Past the tiles, then (at exactly 10 tiles) past the count: refused, nothing made or journalled.
    EXPECT_EQ(stockpile(owner, {8, 0}, {10, 2}).error, PLAYER_LIMIT_REACHED);
    EXPECT_TRUE(stockpile(owner, {8, 0}, {10, 1}).accepted);
    EXPECT_EQ(stockpile(owner, {12, 0}, {13, 1}).error, PLAYER_LIMIT_REACHED);
    EXPECT_EQ(list_stockpiles().size(), 3u);
    EXPECT_EQ(take_changes().size(), 1u);
    EXPECT_TRUE(stockpile(other, {0, 4}, {3, 7}).accepted);

    // As after a restart: the table read back from storage holds the same share.
    std::vector<Stockpile> stored;
    for (const Stockpile* kept : list_stockpiles()) stored.push_back(*kept);
    deinit_authoritative_stockpiles();
    EXPECT_TRUE(stockpile(owner, {12, 0}, {13, 1}).accepted);
    deinit_authoritative_stockpiles();
    for (Stockpile& record : stored) ASSERT_NE(insert_loaded_stockpile(record), nullptr);
    EXPECT_EQ(stockpile(owner, {12, 0}, {13, 1}).error, PLAYER_LIMIT_REACHED);
    // A stockpile that goes makes room again.
    ASSERT_TRUE(remove_stockpile_from_world(stored.front().owner_id == owner ? stored.front().id : stored.back().id));
    EXPECT_TRUE(stockpile(owner, {12, 0}, {13, 1}).accepted);
}

TEST_F(PlayerHoldingsTest, FieldsAreSownUpToThePlayersRoomAndThenRefused) {
    const AuthoritativeCommandResult sown = run(owner, make_sow_wheat_area_command({0, 8}, {2, 10}));
    ASSERT_TRUE(sown.accepted);
    EXPECT_EQ(sown.count, 5u);
    take_changes();
    EXPECT_EQ(run(owner, make_sow_wheat_area_command({4, 8}, {4, 8})).error, PLAYER_LIMIT_REACHED);
    EXPECT_TRUE(take_changes().empty());
    EXPECT_EQ(manager_of(owner).taskqueue.size(), 5u);
    EXPECT_EQ(run(other, make_sow_wheat_area_command({4, 8}, {5, 8})).count, 2u);
}

TEST_F(PlayerHoldingsTest, BuildSitesAreBoundedWhateverTheyAre) {
    EXPECT_TRUE(run(owner, make_place_wall_command({10, 10})).accepted);
    EXPECT_TRUE(run(owner, make_place_bed_command({11, 10})).accepted);
    take_changes();
    EXPECT_EQ(run(owner, make_place_wall_command({12, 10})).error, PLAYER_LIMIT_REACHED);
    EXPECT_EQ(get_block_from_pos({12, 10}), nullptr);
    EXPECT_TRUE(take_changes().empty());
    EXPECT_TRUE(run(other, make_place_wall_command({12, 10})).accepted);
}

TEST_F(PlayerHoldingsTest, SpawnedEntitiesAreBoundedWithinOneDrainAndAcrossThem) {
    for (int i = 0; i < 3; ++i) {
        enqueue_authoritative_game_command(owner, make_spawn_entity_command(ENTITY_TYPE::COW, {3, 3}));
    }
    drain_authoritative_game_commands();
    EXPECT_EQ(owned_entities(owner), 2);
    EXPECT_EQ(last_authoritative_command_result().error, PLAYER_LIMIT_REACHED);
    EXPECT_EQ(run(owner, make_spawn_entity_command(ENTITY_TYPE::ELF, {3, 3})).error, PLAYER_LIMIT_REACHED);
    EXPECT_TRUE(run(other, make_spawn_entity_command(ENTITY_TYPE::ELF, {3, 3})).accepted);
    EXPECT_EQ(owned_entities(owner), 2);
}

}  // namespace
