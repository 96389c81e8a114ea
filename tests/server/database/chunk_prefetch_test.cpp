// The chunk row prefetch against a real server, on a worker connection of its own: the bounds of
// a chunk on both sides of zero, the stored rows of generation's candidates, and the hand-over of
// every prefetched result to its reader on the main connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "game/entity/entity_storage.h"
#include "game/item/item_slot_storage.h"
#include "game/simulation/entity_storage_port.h"
#include "game/world/generated_ids.h"
#include "support/row_world.h"
#include "support/test_database.h"
#include "targets/server/database/db_block_reads.h"
#include "targets/server/database/db_chunk_prefetch.h"
#include "targets/server/database/db_entity_rows.h"
#include "targets/server/database/db_item_rows.h"

namespace {

std::set<s64> ids_of(const PGresult* result) {
    std::set<s64> ids;
    std::optional<s32> column = db_column(result, "id");
    for (s32 row = 0; column && row < PQntuples(result); ++row) ids.insert(*db_binary_integer(result, row, *column));
    return ids;
}

struct ChunkPrefetchTest : RowWorldFixture {
    Db_Connection worker;

    void SetUp() override {
        RowWorldFixture::SetUp();
        ASSERT_TRUE(db_connect(worker, test_database_url()).ok);
    }
    void TearDown() override {
        db_disconnect(worker);
        RowWorldFixture::TearDown();
    }

    void block_at(u64 id, world_tile tile) {
        sql("INSERT INTO blocks(id, block_type, owner_id, x, y, health, state, build_progress) SELECT " +
            std::to_string(id) + ", id, 1, " + std::to_string(tile.x) + ", " + std::to_string(tile.y) +
            ", 1, 0, 0 FROM block_types WHERE name = 'Wall'");
    }
    void cow_at(u64 id, std::string_view x, std::string_view y, bool deleted = false) {
        sql("INSERT INTO entities(id, entity_type, owner_id, x, y, health, deleted) SELECT " + std::to_string(id) +
            ", id, 0, " + std::string(x) + ", " + std::string(y) + ", 1, " + (deleted ? "true" : "false") +
            " FROM entity_types WHERE name = 'Cow'");
    }
};

TEST_F(ChunkPrefetchTest, BoundsTakeTheLastTileAndLeaveTheNextChunksFirstPosition) {
    block_at(1, {0, 0});
    block_at(2, {31, 31});
    block_at(3, {32, 0});
    block_at(4, {-1, -1});
    block_at(5, {-32, -32});
    block_at(6, {-33, -1});
    cow_at(11, "0", "0");
    cow_at(12, "1023.99", "5");
    cow_at(13, "1024", "5");
    cow_at(14, "-1024", "-1024");
    cow_at(15, "-0.5", "-0.5");
    cow_at(16, "10", "10", true);

    EXPECT_EQ(ids_of(db_prefetch_blocks_for_chunk(worker, {0, 0}).get()), (std::set<s64>{1, 2}));
    EXPECT_EQ(ids_of(db_prefetch_blocks_for_chunk(worker, {-1, -1}).get()), (std::set<s64>{4, 5}));
    EXPECT_EQ(ids_of(db_prefetch_entities_for_chunk(worker, {0, 0}).get()), (std::set<s64>{11, 12}));
    EXPECT_EQ(ids_of(db_prefetch_entities_for_chunk(worker, {1, 0}).get()), (std::set<s64>{13}));
    EXPECT_EQ(ids_of(db_prefetch_entities_for_chunk(worker, {-1, -1}).get()), (std::set<s64>{14, 15}));
}

TEST_F(ChunkPrefetchTest, CandidatesAreAskedForByIdAndDeletedRowsStillCount) {
    const entity_id cow = make_generated_entity_id(ENTITY_TYPE::COW, {1, 1});
    const entity_id pig = make_generated_entity_id(ENTITY_TYPE::PIG, {2, 2});
    const entity_id fresh = make_generated_entity_id(ENTITY_TYPE::COW, {3, 3});
    cow_at(cow.value, "40", "40", true);
    sql("INSERT INTO entities(id, entity_type, owner_id, x, y, health) SELECT " + std::to_string(pig.value) +
        ", id, 0, 5000, 5000, 80 FROM entity_types WHERE name = 'Pig'");

    EntityStorage candidates;
    auto candidate = [&]<class K>(K record, entity_id id, ENTITY_STATE state) {
        record.id = id;
        record.lifecycle_state = state;
        entity_storage_add(candidates, std::move(record));
    };
    EXPECT_EQ(db_prefetch_generated_entities_for_storage(worker, &candidates), nullptr);
    candidate(Cow{}, entity_id{77}, ENTITY_STATE::NONE);  // a counted id is never asked for
    candidate(Cow{}, fresh, ENTITY_STATE::DESTROYED);
    EXPECT_EQ(db_prefetch_generated_entities_for_storage(worker, &candidates), nullptr);
    candidate(Cow{}, cow, ENTITY_STATE::NONE);
    candidate(Pig{}, pig, ENTITY_STATE::NONE);
    candidate(Cow{}, fresh, ENTITY_STATE::NONE);

    Db_Result found = db_prefetch_generated_entities_for_storage(worker, &candidates);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(db_entity_result_contains_id(found.get(), cow));
    EXPECT_TRUE(db_entity_result_contains_id(found.get(), pig));
    EXPECT_FALSE(db_entity_result_contains_id(found.get(), fresh));
    EXPECT_FALSE(db_entity_result_contains_id(found.get(), entity_id{}));
    EXPECT_FALSE(db_entity_result_contains_id(nullptr, cow));
    Db_Result no_id_column(PQexec(worker.conn.get(), "SELECT 1 AS other"));
    EXPECT_FALSE(db_entity_result_contains_id(no_id_column.get(), cow));

    ChunkHydrationResults results;
    db_prefetch_chunk_rows(worker, {0, 0}, &candidates, results);
    EXPECT_FALSE(results.persisted_id_prefetch_failed);
    EXPECT_NE(results.persisted_generated_entities, nullptr);
    release_chunk_hydration_results(results);
    EXPECT_EQ(results.persisted_generated_entities, nullptr);
    EXPECT_EQ(results.items, nullptr);
}

TEST_F(ChunkPrefetchTest, ReadersApplyWhatTheWorkerFetchedWithoutAskingAgain) {
    constexpr chunk_key key{2, -3};
    const world_tile tile{70, -90};
    block_at(21, tile);
    sql("INSERT INTO entities(id, entity_type, owner_id, x, y, health) SELECT 22, id, 1, 2250, -2900, 9 FROM "
        "entity_types WHERE name = 'Elf'");
    sql("INSERT INTO item_stacks(id, owner_id, item_type, count, state) SELECT 23, 1, id, 5, 0 FROM item_types "
        "WHERE name = 'Log'");
    sql("INSERT INTO item_slots(stack_id, owner_kind, owner_key, x, y, slot_index, state) VALUES (23, 3, 22, 70, "
        "-90, 0, 4)");
    ChunkHydrationResults results;
    db_prefetch_chunk_rows(worker, key, nullptr, results);
    // Gone from the table after the prefetch: only the prefetched results can bring them back.
    sql("DELETE FROM item_stacks");
    sql("DELETE FROM entities");
    sql("DELETE FROM blocks");

    ready_chunk(key);
    db_apply_generated_block_overrides_for_chunk(db, key, std::move(results.generated_block_overrides), false);
    db_read_blocks_for_chunk(db, key, std::move(results.blocks), false);
    db_read_entities_for_chunk(db, key, std::move(results.entities), false);
    db_read_items_for_chunk(db, key, std::move(results.items), false);
    EXPECT_NE(get_block_raw(block_id{21}), nullptr);
    EXPECT_NE(get_entity_raw(entity_id{22}), nullptr);
    const std::optional<ItemOwner> holder = get_item_owner(item_id{23});
    ASSERT_TRUE(holder);
    EXPECT_TRUE(*holder == entity_item_owner(entity_id{22}));
}

}  // namespace
