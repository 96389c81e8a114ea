// The players table and the host's tear-downs: lookups by id and by name, refused insertions,
// timetables of new players, the world storage reset, and the spawn spiral.
#include <gtest/gtest.h>

#include "game/simulation/committed_change_journal.h"
#include "game/simulation/host_lifecycle.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/task_manager.h"
#include "support/world_fixture.h"

namespace {

Player named(u64 id, const char* name) {
    Player player = player_defaults();
    player.id = player_id{id};
    player.username = name;
    return player;
}

struct PlayersTableTest : WorldFixture {
    void TearDown() override {
        deinit_authoritative_players();
        WorldFixture::TearDown();
    }
};

TEST_F(PlayersTableTest, FindsPlayersByIdAndByExactName) {
    ASSERT_NE(add_player(named(3, "Aria")), nullptr);
    ASSERT_NE(add_player(named(5, "bram")), nullptr);
    EXPECT_EQ(add_player(named(3, "other")), nullptr);  // the id is taken
    // The world's own account is held and listed like the others, but is no player.
    ASSERT_NE(add_player(named(0, "gaia")), nullptr);
    EXPECT_EQ(add_player(named(0, "again")), nullptr);
    EXPECT_EQ(player_count(), 3);

    EXPECT_EQ(get_player(player_id{5})->username, "bram");
    EXPECT_EQ(get_player(player_id{4}), nullptr);
    EXPECT_EQ(get_player(player_id{0}), nullptr);
    EXPECT_EQ(get_account_player(player_id{0})->username, "gaia");
    EXPECT_EQ(get_account_player(player_id{5})->username, "bram");
    EXPECT_EQ(get_account_player(player_id{4}), nullptr);
    EXPECT_EQ(get_player("Aria")->id, player_id{3});
    EXPECT_EQ(get_player("aria"), nullptr);  // case matters
    EXPECT_EQ(get_player(""), nullptr);

    std::vector<u64> order;
    for_each_player([&](Player& player) { order.push_back(player.id.value); });
    EXPECT_EQ(order, (std::vector<u64>{3, 5, 0}));
}

TEST_F(PlayersTableTest, ANewPlayerHasNoValidTimetableUntilGivenTheDefault) {
    Player player = player_defaults();
    EXPECT_EQ(player.object_type, OBJECT_TYPE::PLAYER);
    EXPECT_EQ(player.timetable.schema_version, 0);
    EXPECT_EQ(player.timetable_revision, 1u);
    player.timetable_revision = 0;
    initialize_player_timetable(&player);
    EXPECT_EQ(player.timetable, default_player_timetable());
    EXPECT_EQ(player.timetable_revision, 1u);
    player.timetable_revision = 7;
    initialize_player_timetable(&player);
    EXPECT_EQ(player.timetable_revision, 7u);
    initialize_player_timetable(nullptr);
}

TEST_F(PlayersTableTest, WorldStorageResetEmptiesPlayersAndCounters) {
    Player player = named(2, "Cael");
    player.task_manager = std::make_unique<TaskManager>();
    player.task_manager->tasks = std::make_unique<TaskStorage>();
    player.task_manager->taskqueue.push_back(task_id{1});
    add_player(std::move(player));
    allocate_craft_order_id(ids);
    ids.craft_order_count = 3;
    ready_chunk({0, 0});
    record_task_tree_committed_change(task_id{1}, CommittedWorldOperation::CREATE, 1);

    reset_authoritative_host();
    EXPECT_TRUE(host_change_journal().changes.empty());
    reset_authoritative_world_storage();
    EXPECT_EQ(player_count(), 0);
    EXPECT_EQ(get_player(player_id{2}), nullptr);
    EXPECT_EQ(get_chunk(chunk_key{0, 0}), nullptr);
    EXPECT_EQ(allocate_craft_order_id(ids), craftorder_id{1});
    EXPECT_EQ(ids.craft_order_count.load(), 0);
}

TEST(SpawnSpiral, WalksASquareSpiralThatRepeatsEvery64Steps) {
    const vec2l expected[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {2, -1}};
    for (s64 i = 0; i < 10; ++i) {
        const vec2l at = spawn_spiral_offset(i);
        EXPECT_EQ(at.x, expected[i].x) << i;
        EXPECT_EQ(at.y, expected[i].y) << i;
    }
    const vec2l again = spawn_spiral_offset(64 + 3);
    EXPECT_EQ(again.x, 0);
    EXPECT_EQ(again.y, 1);
}

}  // namespace
