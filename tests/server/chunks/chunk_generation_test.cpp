// Chunk generation on the server's workers against a real database: chunks generate on the workers
// and join the world with their snapshots queued to the waiting players; stored rows win over what
// generation makes again; a chunk whose stored rows cannot be read never becomes READY and is
// generated again once they can.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "game/block/block_storage.h"
#include "game/block/tree.h"
#include "game/entity/entity.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_owner.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/player.h"
#include "game/task/stockpile_haul_task.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "game/world/tile_chance.h"
#include "game/world/tilemap.h"
#include "support/row_world.h"
#include "support/test_database.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/chunk_generation/chunk_generation_workers.h"
#include "targets/server/database/db_block_rows.h"
#include "targets/server/database/db_stockpile_rows.h"
#include "targets/server/runtime.h"

namespace {

struct ChunkGenerationTest : RowWorldFixture {
    void SetUp() override {
        RowWorldFixture::SetUp();
        init_world_tile_chance(server_runtime.world_seed);
        ASSERT_TRUE(start_server_chunk_generation(test_database_url()));
    }
    void TearDown() override {
        stop_server_chunk_generation();
        pending_chunk_snapshots() = {};
        reset_server_chunk_waiters();
        RowWorldFixture::TearDown();
    }

    // Runs the integrate step until the condition holds; false when it does not within 30 s.
    bool integrate_until(const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::yield();
            pre_update();
        }
        return true;
    }
    bool ready(chunk_key key) {
        return integrate_until([key] { return chunk_is_ready(get_chunk(key)); });
    }

    s64 snapshots_for(chunk_key key, player_id player) {
        return chunk_snapshot_queue_holds(pending_chunk_snapshots(), player, key) ? 1 : 0;
    }

    void wall_row(u64 id, world_tile tile) {
        sql("INSERT INTO blocks(id, block_type, owner_id, x, y, health, state, build_progress) SELECT " +
            std::to_string(id) + ", id, 1, " + std::to_string(tile.x) + ", " + std::to_string(tile.y) +
            ", 7, 0, 0 FROM block_types WHERE name = 'Wall'");
    }
};

constexpr chunk_key home{3, 2};

TEST_F(ChunkGenerationTest, ChunksGenerateOnTheWorkersAndReachEveryWaiter) {
    const player_id first{1}, second{2};
    add_player(first);
    add_player(second);

    Chunk* chunk = ensure_server_chunk_generation(home, first, true);
    ASSERT_NE(chunk, nullptr);
    // A second request before the worker is done queues no second item; its player waits as well.
    EXPECT_EQ(ensure_server_chunk_generation(home, second, true), chunk);
    EXPECT_EQ(chunk_generation_items_in_flight(), 1);
    EXPECT_EQ(server_chunk_waiter_count(chunk), 2);
    // A spawn search asks without a player: it waits for nobody.
    EXPECT_NE(ensure_server_chunk_generation({4, 2}, player_id{}, false), nullptr);

    ASSERT_TRUE(ready(home));
    ASSERT_TRUE(ready({4, 2}));
    EXPECT_NE(chunk->group, nullptr);
    EXPECT_NE(chunk->tiles[0], TILE_TYPE::NONE);
    EXPECT_EQ(snapshots_for(home, first), 1);
    EXPECT_EQ(snapshots_for(home, second), 1);
    EXPECT_EQ(pending_chunk_snapshots().count, 2);
    EXPECT_EQ(server_chunk_waiter_count(chunk), 0);
    // Every generated animal is stored by the flush of the frame it joins the world in (a row of
    // chunks holds a few).
    for (s64 x = 10; x < 14; ++x) ensure_server_chunk_generation({x, 10}, player_id{}, false);
    for (s64 x = 10; x < 14; ++x) ASSERT_TRUE(ready({x, 10}));
    db_flush_frame();
    s64 animals = 0;
    for (const ChunkGroup* group : tilemap.active_groups) animals += group->entities->count;
    EXPECT_GT(animals, 0);
    EXPECT_EQ(value("SELECT count(*) FROM entities WHERE owner_id = 0"), std::to_string(animals));

    // A READY chunk is queued to the asking player at once, once while its snapshot waits, and
    // generates nothing.
    EXPECT_EQ(ensure_server_chunk_generation(home, first, true), chunk);
    EXPECT_EQ(ensure_server_chunk_generation(home, first, true), chunk);
    EXPECT_EQ(ensure_server_chunk_generation(home, player_id{}, true), chunk);
    EXPECT_EQ(snapshots_for(home, first), 1);
    EXPECT_EQ(pending_chunk_snapshots().count, 2);
    EXPECT_EQ(chunk_generation_items_in_flight(), 0);
}

TEST_F(ChunkGenerationTest, StoredRowsWinOverWhatGenerationMakesAgain) {
    // A chunk with trees and animals.
    constexpr chunk_key grazing{11, 10};
    add_player(player_id{1});
    ASSERT_NE(ensure_server_chunk_generation(grazing, player_id{}, false), nullptr);
    ASSERT_TRUE(ready(grazing));
    db_flush_frame();
    Chunk* chunk = get_chunk(grazing);
    Tree* tree = nullptr;
    stored_trees(*chunk->blocks).for_each([&](Tree& found, BucketSlot) { tree = tree ? tree : &found; });
    ASSERT_NE(tree, nullptr) << "the chunk grew no tree";
    const block_id tree_id = tree->id;
    tree->health = 3;
    ASSERT_TRUE(db_upsert_generated_block_override(db, *tree).ok);
    // A generated animal stored as it joined the world, then wandered off into a chunk not loaded.
    const std::string animal = value("SELECT min(id) FROM entities WHERE owner_id = 0");
    ASSERT_FALSE(animal.empty()) << "the chunk has no animal";
    sql("UPDATE entities SET x = 900000, y = 900000 WHERE id = " + animal);

    // A stored wall, an elf worker and a log on the ground, none of which generation makes.
    const world_tile origin{grazing.x * 32, grazing.y * 32};
    wall_row(900, {origin.x + 31, origin.y + 31});
    const std::string elf_x = std::to_string(origin.x * 32 + 16), elf_y = std::to_string(origin.y * 32 + 16);
    sql("INSERT INTO entities(id, entity_type, owner_id, x, y, health) SELECT 901, id, 1, " + elf_x + ", " + elf_y +
        ", 9 FROM entity_types WHERE name = 'Elf'");
    sql("INSERT INTO item_stacks(id, owner_id, item_type, count, state) SELECT 902, 1, id, 5, 0 FROM item_types "
        "WHERE name = 'Log'");
    sql("INSERT INTO item_slots(stack_id, owner_kind, owner_key, x, y, slot_index, state) VALUES (902, 1, 0, " +
        std::to_string(origin.x + 1) + ", " + std::to_string(origin.y + 30) + ", 0, 4)");

    stop_server_chunk_generation();
    restart();
    add_player(player_id{1});
    ASSERT_TRUE(start_server_chunk_generation(test_database_url()));
    ASSERT_NE(ensure_server_chunk_generation(grazing, player_id{}, false), nullptr);
    ASSERT_TRUE(ready(grazing));

    const Block* regrown = get_block_raw(tree_id);
    ASSERT_NE(regrown, nullptr);
    EXPECT_EQ(regrown->health, 3);
    const Block* wall = get_block_raw(block_id{900});
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->health, 7);
    const Entity* elf = get_entity_raw(entity_id{901});
    ASSERT_NE(elf, nullptr);
    EXPECT_EQ(elf->health, 9);
    EXPECT_TRUE(get_item_owner(item_id{902}).has_value());
    EXPECT_EQ(get_entity_raw(entity_id{std::stoull(animal)}), nullptr);
}

TEST_F(ChunkGenerationTest, StacksThatNothingRestoredAccountsForAreLetGo) {
    Player& player = add_player(player_id{1});
    const world_tile origin{home.x * 32, home.y * 32};
    const std::string elf_x = std::to_string(origin.x * 32 + 48), elf_y = std::to_string(origin.y * 32 + 48);
    sql("INSERT INTO entities(id, entity_type, owner_id, x, y, health) SELECT 901, id, 1, " + elf_x + ", " + elf_y +
        ", 9 FROM entity_types WHERE name = 'Elf'");
    // 903: the elf's load with no haul behind it; 904: bread reserved by no task; 905: bread that a
    // restored haul still holds. Bread, so that the frame's hauling of loose logs leaves them be.
    const auto stack = [&](u64 id, s32 state, s32 owner_kind, u64 owner_key, world_tile tile) {
        sql("INSERT INTO item_stacks(id, owner_id, item_type, count, state) SELECT " + std::to_string(id) + ", 1, " +
            "id, 5, " + std::to_string(state) + " FROM item_types WHERE name = 'Bread'");
        sql("INSERT INTO item_slots(stack_id, owner_kind, owner_key, x, y, slot_index, state) VALUES (" +
            std::to_string(id) + ", " + std::to_string(owner_kind) + ", " + std::to_string(owner_key) + ", " +
            std::to_string(tile.x) + ", " + std::to_string(tile.y) + ", 0, 4)");
    };
    const world_tile elf_tile{origin.x + 1, origin.y + 1};
    stack(903, 2, 3, 901, elf_tile);
    stack(904, 2, 1, 0, {origin.x + 5, origin.y + 9});
    stack(905, 2, 1, 0, {origin.x + 6, origin.y + 9});
    // A stockpile of two tiles, both reserved: the restored haul fills the first, nothing the second.
    const world_tile filled{origin.x + 20, origin.y + 20}, unfilled{origin.x + 21, origin.y + 20};
    sql("INSERT INTO stockpiles(id, owner_id, start_x, start_y, end_x, end_y, \"current\", capacity) VALUES (11, 1, " +
        std::to_string(filled.x) + ", " + std::to_string(filled.y) + ", " + std::to_string(filled.x + 2) + ", " +
        std::to_string(filled.y + 1) + ", 2, 2)");
    for (const world_tile tile : {filled, unfilled}) {
        sql("INSERT INTO stockpile_slots(stockpile_id, x, y, item_id, state) VALUES (11, " + std::to_string(tile.x) +
            ", " + std::to_string(tile.y) + ", 0, 2)");
    }
    ASSERT_TRUE(db_read_stockpiles(db).ok);
    StockpileHaulTask haul;
    haul.id = task_id{50};
    haul.owner_id = player.id;
    haul.itemid = item_id{905};
    haul.stockpileid = stockpile_id{11};
    haul.location = filled;
    ASSERT_TRUE(task_storage_add(*player.task_manager->tasks, haul));

    ASSERT_NE(ensure_server_chunk_generation(home, player_id{}, false), nullptr);
    ASSERT_TRUE(ready(home));

    const std::optional<ItemOwner> dropped = get_item_owner(item_id{903});
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->kind, OWNER_KIND::CHUNK_GROUP);
    EXPECT_EQ(get_item_pos_raw(item_id{903}), std::optional<world_tile>(elf_tile));
    const auto reserved = [](u64 id) {
        const ItemStack* found = get_item_raw(item_id{id});
        return found && has_item_state(*found, ITEM_STATE::RESERVED);
    };
    EXPECT_FALSE(reserved(903));
    EXPECT_FALSE(reserved(904));
    EXPECT_TRUE(reserved(905));
    const Stockpile* stockpile = get_stockpile(stockpile_id{11});
    ASSERT_NE(stockpile, nullptr);
    const auto slot_state = [&](world_tile tile) {
        return stockpile->item_slots.slots[static_cast<std::size_t>(stockpile_slot_index(stockpile, tile))].state;
    };
    EXPECT_EQ(slot_state(filled), ITEM_SLOT_STATE::RESERVED);
    EXPECT_EQ(slot_state(unfilled), ITEM_SLOT_STATE::NONE);
}

TEST_F(ChunkGenerationTest, AFullWorldRefusesANewChunkAndStopMayRunTwice) {
    add_player(player_id{1});
    for (s64 i = 0; init_chunk({i % 64, i / 64}) != nullptr; ++i) {
    }
    EXPECT_EQ(ensure_server_chunk_generation({-500, 0}, player_id{1}, true), nullptr);
    EXPECT_EQ(get_chunk(chunk_key{-500, 0}), nullptr);
    EXPECT_EQ(chunk_generation_items_in_flight(), 0);

    stop_server_chunk_generation();
    stop_server_chunk_generation();
    EXPECT_FALSE(server_chunk_generation_running());
    // Without workers a chunk is not queued: it stays EMPTY until they run again.
    Chunk* loaded = get_chunk(chunk_key{0, 0});
    EXPECT_EQ(ensure_server_chunk_generation({0, 0}, player_id{1}, true), loaded);
    EXPECT_EQ(loaded->generation_state, ChunkGenerationState::EMPTY);
}

struct FailedPrefetch {
    const char* name;
    const char* sabotage;
    const char* repair;
};

TEST_F(ChunkGenerationTest, AChunkWhoseStoredRowsCannotBeReadIsNeverReadyWithoutThem) {
    const FailedPrefetch cases[] = {
        // First, while no worker has reopened its connection yet.
        {"the workers' connections were dropped",
         "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
         "pg_backend_pid()",
         nullptr},
        {"a table the prefetch reads is missing", "ALTER TABLE item_stacks RENAME TO item_stacks_away",
         "ALTER TABLE item_stacks_away RENAME TO item_stacks"},
    };
    const player_id player{1};
    add_player(player);
    chunk_key key{6, -4};
    for (const FailedPrefetch& failure : cases) {
        SCOPED_TRACE(failure.name);
        key.x += 1;
        const world_tile origin{key.x * 32, key.y * 32};
        const entity_id stored{1000 + static_cast<u64>(key.x)};
        sql("INSERT INTO entities(id, entity_type, owner_id, x, y, health) SELECT " + std::to_string(stored.value) +
            ", id, 1, " + std::to_string(origin.x * 32 + 80) + ", " + std::to_string(origin.y * 32 + 80) +
            ", 9 FROM entity_types WHERE name = 'Elf'");
        sql(failure.sabotage);

        Chunk* chunk = ensure_server_chunk_generation(key, player, true);
        ASSERT_NE(chunk, nullptr);
        ASSERT_TRUE(integrate_until([] { return chunk_generation_retries_waiting() == 1; }));
        EXPECT_EQ(chunk->generation_state, ChunkGenerationState::EMPTY);
        EXPECT_EQ(chunk->group, nullptr);
        EXPECT_EQ(server_chunk_waiter_count(chunk), 1);
        EXPECT_EQ(snapshots_for(key, player), 0);
        // Asking again during the pause neither queues it early nor loses the waiter.
        ensure_server_chunk_generation(key, player, true);
        EXPECT_EQ(chunk_generation_items_in_flight(), 0);

        if (failure.repair) sql(failure.repair);
        ASSERT_TRUE(ready(key));
        EXPECT_NE(get_entity_raw(stored), nullptr);
        EXPECT_EQ(snapshots_for(key, player), 1);
    }
}

}  // namespace
