// Where a write that did not commit goes back to, by its operation and table.
#include <gtest/gtest.h>

#include <memory>

#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/task_storage.h"
#include "game/task/walk_task.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_requeue.h"

namespace {

Db_Pending_Result statement(std::string_view operation, std::string_view table, u64 row_id) {
    Db_Pending_Result entry;
    entry.operation = operation;
    entry.table = table;
    entry.row_id = row_id;
    return entry;
}

struct RequeueTest : ::testing::Test {
    Db_Connection connection;
    void SetUp() override { reset_persistence_state(); }
    void TearDown() override {
        reset_persistence_state();
        deinit_authoritative_players();
    }
    bool requeue(std::string_view operation, std::string_view table, u64 row_id) {
        return db_requeue_pending_write(connection, statement(operation, table, row_id));
    }
};

TEST_F(RequeueTest, DeletesAndRetryListsHoldEachIdOnce) {
    EXPECT_TRUE(requeue("delete", "entities", 9));
    EXPECT_TRUE(requeue("delete", "entities", 9));
    EXPECT_TRUE(requeue("delete", "tasks", 4));
    EXPECT_TRUE(requeue("upsert", "users.timetable", 12));
    EXPECT_TRUE(requeue("upsert", "daily_economy", 12));
    EXPECT_TRUE(requeue("upsert", "economic_production_lines", 30));
    EXPECT_TRUE(requeue("upsert", "economy_state", 77));
    PersistenceState& state = persistence_state();
    EXPECT_EQ(state.entity_delete_retries.values(), std::vector<entity_id>{entity_id{9}});
    EXPECT_EQ(state.task_delete_retries.values(), std::vector<task_id>{task_id{4}});
    EXPECT_EQ(state.timetable_retries.values(), std::vector<player_id>{player_id{12}});
    EXPECT_EQ(state.economy_day_retries.values(), std::vector<s64>{12});
    EXPECT_EQ(state.economy_event_retries.values(), std::vector<u64>{30});
    EXPECT_TRUE(state.economy_open_day_retry);
}

TEST_F(RequeueTest, WritesTheTableUsedToOnlyLogAreRetriedAsTheirWholeRow) {
    struct Case {
        const char* operation;
        const char* table;
        PersistenceWriteRetry retry;
    };
    const Case cases[] = {
        {"create", "bid_orders", {"create", "bid_orders", 3}},
        {"update", "ask_orders", {"update", "ask_orders", 3}},
        {"delete", "ask_orders", {"delete", "ask_orders", 3}},
        {"create", "transactions", {"create", "transactions", 3}},
        {"create", "users", {"create", "users", 3}},
        {"create", "chunk_claims", {"create", "chunk_claims", 3}},
        {"update", "users.camera", {"update", "users.camera", 3}},
        {"update", "users.starting_bundle", {"update", "users.starting_bundle", 3}},
        {"upsert", "world_clock", {"upsert", "world_clock", 3}},
        {"delete", "item_stacks", {"delete", "item_stacks", 3}},
        {"delete", "blocks", {"delete", "blocks", 3}},
        // A block that is gone: its tombstone.
        {"upsert", "blocks", {"upsert", "blocks", 3}},
        // A contract is written with its terms.
        {"upsert", "player_contracts", {"upsert", "player_contracts", 3}},
        {"delete", "player_contract_terms", {"upsert", "player_contracts", 3}},
        {"insert", "player_contract_terms", {"upsert", "player_contracts", 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + "." + c.table);
        reset_persistence_state();
        EXPECT_TRUE(requeue(c.operation, c.table, 3));
        EXPECT_EQ(take_persistence_write_retries(), std::vector<PersistenceWriteRetry>{c.retry});
    }
}

TEST_F(RequeueTest, ObjectUpsertsMarkTheLiveObjectDirtyOnceAndForgetTheGoneOnes) {
    Player player = player_defaults();
    player.id = player_id{2};
    player.task_manager = std::make_unique<TaskManager>();
    player.task_manager->tasks = std::make_unique<TaskStorage>();
    WalkTask task;
    task.id = task_id{7};
    task.owner_id = player_id{2};
    task_storage_add(*player.task_manager->tasks, task);
    ASSERT_NE(add_player(std::move(player)), nullptr);

    EXPECT_TRUE(requeue("upsert", "tasks", 7));
    EXPECT_TRUE(requeue("upsert", "tasks", 7));
    EXPECT_EQ(take_dirty_task_ids(), std::vector<task_id>{task_id{7}});
    EXPECT_TRUE(task_persistence_is_dirty(task_id{7}));

    for (const char* table : {"tasks", "stockpiles", "stockpile_slots", "entities", "item_stacks", "item_slots"}) {
        SCOPED_TRACE(table);
        EXPECT_FALSE(requeue("upsert", table, 8));
    }
    EXPECT_FALSE(requeue("delete", "stockpile_slots", 8));
    EXPECT_TRUE(take_persistence_write_retries().empty());
}

}  // namespace
