// What a player keeps standing by its commands: stockpiles and their tiles, fields ordered sown,
// build sites, the trees, ore, animals, bushes and wheat marked for its workers, entities spawned. Past its share a
// command is refused and changes nothing, another player is not held back, and the counts come from what is stored, so
// a restart counts what it loaded.
#include <gtest/gtest.h>

#include "game/block/block_spawn.h"
#include "game/block/bush.h"
#include "game/block/iron_ore.h"
#include "game/block/tree.h"
#include "game/block/wheat.h"
#include "game/entity/entity.h"
#include "game/entity/entity_spawn.h"
#include "game/entity/entity_storage.h"
#include "game/production/stockpile.h"
#include "game/server_limits.h"
#include "game/simulation/area_harvest_commands.h"
#include "game/simulation/construction_commands.h"
#include "game/simulation/entity_spawn_command.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/player_holdings.h"
#include "game/simulation/player_households.h"
#include "game/simulation/players_table.h"
#include "game/simulation/stockpile_commands.h"
#include "game/simulation/target_commands.h"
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
        limits.tree_fellings_per_player = 1;
        limits.ore_minings_per_player = 1;
        limits.hunts_per_player = 1;
        limits.gatherings_per_player = 2;
        limits.reapings_per_player = 2;
        set_server_limits(limits);
    }
    void TearDown() override {
        reset_player_households();
        set_server_limits(ServerLimits{});
        ProductionWorldFixture::TearDown();
    }
    static AuthoritativeCommandResult run(player_id actor, const AuthoritativeGameCommand& command) {
        return execute_authoritative_game_command(QueuedGameCommand{actor, command});
    }
    static AuthoritativeCommandResult stockpile(player_id actor, world_tile start, world_tile end) {
        return run(actor, make_create_stockpile_command(start, end));
    }
    template <class Kind>
    void add_block(Kind record, world_tile tile, u64 id) {
        record.id = block_id{id};
        record.pos = tile;
        ASSERT_TRUE(insert_block_into_world_storage(&ready_chunk(chunk_key_of_tile(tile)), record));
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

// Each kind of standing task on its own bound: the owner's second target of a kind is refused
// (nothing ordered or journalled) while another player takes it, and an area is ordered up to the
// owner's room, then refused.
TEST_F(PlayerHoldingsTest, StandingTasksOfEveryKindAreBoundedPerKind) {
    Tree tree;
    tree.health = 10;
    IronOre ore;
    ore.health = 10;
    add_block(tree, {20, 1}, 901);
    add_block(tree, {21, 1}, 902);
    add_block(ore, {20, 2}, 903);
    add_block(ore, {21, 2}, 904);
    const EntitySpawnResult cows[] = {spawn_cow(player_id{}, world_pos{20 * 32.0 + 4, 3 * 32.0 + 4}),
                                      spawn_cow(player_id{}, world_pos{21 * 32.0 + 4, 3 * 32.0 + 4})};
    ASSERT_TRUE(cows[0].ok && cows[1].ok);
    const struct {
        const char* kind;
        AuthoritativeGameCommand first;
        AuthoritativeGameCommand second;
    } targets[] = {
        {"felling", make_cut_tree_target_command({20, 1}, block_id{901}),
         make_cut_tree_target_command({21, 1}, block_id{902})},
        {"mining", make_mine_ore_target_command({20, 2}, block_id{903}),
         make_mine_ore_target_command({21, 2}, block_id{904})},
        {"hunt", make_hunt_target_command(cows[0].id), make_hunt_target_command(cows[1].id)},
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target.kind);
        EXPECT_TRUE(run(owner, target.first).accepted);
        take_changes();
        EXPECT_EQ(run(owner, target.second).error, PLAYER_LIMIT_REACHED);
        EXPECT_TRUE(take_changes().empty());
        EXPECT_TRUE(run(other, target.second).accepted);
    }
    EXPECT_EQ(manager_of(owner).taskqueue.size(), 3u);

    Bush bush;
    bush.bushstate = BUSH_STATE::GROWN;
    Wheat wheat;
    wheat.wheatstate = WHEAT_STATE::GROWN;
    for (s64 x = 20; x < 23; ++x) {
        add_block(bush, {x, 5}, 910 + static_cast<u64>(x));
        add_block(wheat, {x, 6}, 920 + static_cast<u64>(x));
    }
    const struct {
        const char* kind;
        AuthoritativeGameCommand (*make)(world_tile, world_tile);
        s64 y;
    } areas[] = {{"gathering", make_gather_berry_area_command, 5}, {"reaping", make_reap_wheat_area_command, 6}};
    for (const auto& area : areas) {
        SCOPED_TRACE(area.kind);
        EXPECT_EQ(run(owner, area.make({20, area.y}, {22, area.y})).count, 2u);
        take_changes();
        EXPECT_EQ(run(owner, area.make({20, area.y}, {22, area.y})).error, PLAYER_LIMIT_REACHED);
        EXPECT_TRUE(take_changes().empty());
        EXPECT_EQ(run(other, area.make({20, area.y}, {22, area.y})).count, 1u);
    }
    EXPECT_EQ(manager_of(owner).taskqueue.size(), 7u);
}

// The accounts of one address keep one share between them beside each one's own, logged in or not: an
// account that logged out still counts for its last address, and one that logged in from elsewhere
// since counts there. The starter worker of onboarding is refused by no share, and counts in them.
TEST_F(PlayerHoldingsTest, SpawnedEntitiesAreSharedByTheAccountsOfOneAddress) {
    constexpr player_id third{9};
    add_worker_player(third);
    ServerLimits limits = server_limits();
    limits.spawned_entities_per_address = 3;
    set_server_limits(limits);
    const auto spawn = [](player_id actor) { return run(actor, make_spawn_entity_command(ENTITY_TYPE::COW, {3, 3})); };
    join_household(owner, 0x0200007f);
    EXPECT_TRUE(spawn(owner).accepted);
    EXPECT_TRUE(spawn(owner).accepted);
    EXPECT_EQ(spawn(owner).error, PLAYER_LIMIT_REACHED);
    leave_household(owner);
    join_household(other, 0x0200007f);
    EXPECT_TRUE(spawn(other).accepted);
    EXPECT_EQ(spawn(other).error, PLAYER_LIMIT_REACHED);
    EXPECT_TRUE(execute_starter_elf_spawn(other, {3, 3}).accepted);
    EXPECT_EQ(owned_entities(other), 2);

    join_household(third, 0x0200007f);
    EXPECT_EQ(spawn(third).error, PLAYER_LIMIT_REACHED);
    join_household(owner, 0x0300007f);
    EXPECT_TRUE(spawn(third).accepted);
    EXPECT_EQ(owned_entities(owner) + owned_entities(other) + owned_entities(third), 5);
}

}  // namespace
