// Stockpile rows against a real server: the flush writes a stockpile's row and all its used slots
// in one batch (deferred to a dirty mark outside it), the load rebuilds the slots and makes the
// stored count agree with them, and writes the database refuses leave the stored rows whole and
// the stockpile dirty until it is written as memory holds it.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <algorithm>
#include <thread>

#include "game/production/stockpile.h"
#include "support/game_tables_fixture.h"
#include "support/log_capture.h"
#include "support/test_database.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_stockpile_rows.h"

namespace {

struct StockpileRowsTest : GameTablesFixture {
    void SetUp() override {
        GameTablesFixture::SetUp();
        deinit_authoritative_stockpiles();
        add_user(2);
    }
    void TearDown() override {
        deinit_authoritative_stockpiles();
        GameTablesFixture::TearDown();
    }
    // A 3 by 2 stockpile at (10, 20) of player 2, in the stockpile table.
    Stockpile* make_stockpile() {
        Stockpile made;
        init_stockpile(made, player_id{2}, {10, 20}, {13, 22});
        return insert_loaded_stockpile(std::move(made));
    }
    static void set_slot(Stockpile* stockpile, std::size_t index, ITEM_SLOT_STATE state, u64 item) {
        ItemSlot& slot = stockpile->item_slots.slots[index];
        slot.state = state;
        slot.stack_id = item_id{item};
        stockpile_recount_current(stockpile);
    }
    void flush(Stockpile* stockpile) {
        ASSERT_TRUE(db_upsert_stockpile(db, stockpile).ok);
        ASSERT_TRUE(db_replace_stockpile_slots(db, stockpile).ok);
    }
    std::vector<DbRow> slot_rows(stockpile_id id) {
        return rows("SELECT x, y, item_id, state FROM stockpile_slots WHERE stockpile_id = " +
                    std::to_string(id.value) + " ORDER BY y, x");
    }
};

TEST_F(StockpileRowsTest, TheFlushWritesTheRowWithItsUsedSlotsAndOutsideItOnlyMarksDirty) {
    Stockpile* stockpile = make_stockpile();
    set_slot(stockpile, 1, ITEM_SLOT_STATE::OCCUPIED, 40);
    set_slot(stockpile, 4, ITEM_SLOT_STATE::RESERVED, 0);
    set_slot(stockpile, 5, ITEM_SLOT_STATE{}, 0);  // a state nothing has set yet still has a row

    ASSERT_TRUE(db_async_start(db));
    ASSERT_TRUE(db_upsert_stockpile(db, stockpile).ok);
    ASSERT_TRUE(db_upsert_stockpile_slot(db, stockpile->id, stockpile->item_slots.slots[1]).ok);
    EXPECT_EQ(take_dirty_stockpile_ids(), std::vector<stockpile_id>{stockpile->id});  // queued once
    Db_Status unknown = db_upsert_stockpile_slot(db, stockpile_id{99}, ItemSlot{});
    EXPECT_FALSE(unknown.ok);
    EXPECT_TRUE(unknown.error.empty());
    EXPECT_EQ(db_async_pending_count(db) + db.unsynced, 0);  // nothing sent

    begin_flush();
    flush(stockpile);
    ASSERT_TRUE(end_flush());
    EXPECT_EQ(rows("SELECT owner_id, start_x, start_y, end_x, end_y, \"current\", capacity FROM stockpiles"),
              (std::vector<DbRow>{{"2", "10", "20", "13", "22", "3", "6"}}));
    EXPECT_EQ(slot_rows(stockpile->id),
              (std::vector<DbRow>{{"11", "20", "40", "4"}, {"11", "21", "0", "2"}, {"12", "21", "0", "0"}}));

    set_slot(stockpile, 1, ITEM_SLOT_STATE::NONE, 0);
    begin_flush();
    flush(stockpile);
    ASSERT_TRUE(end_flush());
    EXPECT_EQ(slot_rows(stockpile->id).size(), 2u);
    EXPECT_EQ(value("SELECT \"current\" FROM stockpiles"), "2");
}

TEST_F(StockpileRowsTest, TheLoadRebuildsSlotsAndWritesBackTheCountTheyGive) {
    sql("INSERT INTO stockpiles VALUES (3, 2, 0, 0, 2, 2, 9, 4), (7, 2, 5, 5, 6, 6, 1, 1)");
    sql("INSERT INTO stockpile_slots VALUES (3, 0, 0, 55, 4), (3, 1, 1, 0, 0), (3, 5, 5, 0, 2)");
    LogCapture capture;
    ASSERT_TRUE(db_read_stockpiles(db).ok);

    Stockpile* three = get_stockpile(stockpile_id{3});
    Stockpile* seven = get_stockpile(stockpile_id{7});
    ASSERT_NE(three, nullptr);
    ASSERT_NE(seven, nullptr);
    ASSERT_EQ(three->item_slots.slots.size(), 4u);
    const ItemSlot& held = three->item_slots.slots[0];
    EXPECT_EQ(held.stack_id, item_id{55});
    EXPECT_EQ(held.state, ITEM_SLOT_STATE::OCCUPIED);
    EXPECT_EQ(held.owner, stockpile_item_owner(stockpile_id{3}));
    EXPECT_EQ(held.pool_index, -1);
    EXPECT_EQ(three->item_slots.slots[3].state, ITEM_SLOT_STATE{});
    EXPECT_EQ(three->item_slots.slots[3].index, 3);
    EXPECT_EQ(three->current, 2);  // the tile outside the area is not a slot
    EXPECT_EQ(seven->current, 0);
    EXPECT_EQ(rows("SELECT id, \"current\" FROM stockpiles ORDER BY id"), (std::vector<DbRow>{{"3", "2"}, {"7", "0"}}));
    EXPECT_FALSE(stockpile_persistence_is_dirty(three));
    EXPECT_TRUE(stockpile_persistence_state(stockpile_id{7}, false)->saved);
    std::vector<std::string> lines = capture.lines();
    EXPECT_NE(std::ranges::find(lines,
                                "[Warning] [Database] read.stockpile_slots: stockpile 3 slot (0, 0) references "
                                "item 55 before item persistence is available.\n"),
              lines.end());

    Stockpile next;
    init_stockpile(next, player_id{2}, {0, 0}, {1, 1});
    EXPECT_EQ(next.id, stockpile_id{8});
}

// A row passed over stays in its table with its slots: a new stockpile that took its id would
// overwrite it, and the next start would restore the old stacks into the new stockpile.
TEST_F(StockpileRowsTest, ARowSetAsideOrUnreadableStillRaisesTheCounterPastItsId) {
    sql("INSERT INTO stockpiles VALUES (3, 2, 0, 0, 2, 2, 0, 4), (9, 2, 5, 5, 6, 6, 0, 7), "
        "(12, 2, 0, 0, 2000000, 2000000, 0, 4)");
    sql("INSERT INTO stockpile_slots VALUES (9, 5, 5, 55, 4)");
    ASSERT_TRUE(db_read_stockpiles(db).ok);
    EXPECT_NE(get_stockpile(stockpile_id{3}), nullptr);
    EXPECT_EQ(get_stockpile(stockpile_id{9}), nullptr);
    EXPECT_EQ(get_stockpile(stockpile_id{12}), nullptr);
    Stockpile next;
    init_stockpile(next, player_id{2}, {0, 0}, {1, 1});
    EXPECT_EQ(next.id, stockpile_id{13});
    EXPECT_EQ(value("SELECT count(*) FROM stockpile_slots WHERE stockpile_id = 9"), "1");
}

TEST_F(StockpileRowsTest, ARefusedSlotRollsBackEveryStockpileOfTheBatchUntilMemoryIsWritten) {
    const stockpile_id first_id = make_stockpile()->id;
    Stockpile second_made;
    init_stockpile(second_made, player_id{2}, {0, 0}, {1, 1});
    Stockpile* second = insert_loaded_stockpile(std::move(second_made));
    Stockpile* first = get_stockpile(first_id);  // the insert may have moved it
    set_slot(first, 0, ITEM_SLOT_STATE::OCCUPIED, 12);
    begin_flush();
    flush(first);
    flush(second);
    ASSERT_TRUE(end_flush());

    refuse_rows("stockpile_slots", "NEW.item_id = 13");
    set_slot(first, 0, ITEM_SLOT_STATE::NONE, 0);
    set_slot(first, 2, ITEM_SLOT_STATE::OCCUPIED, 13);
    set_slot(second, 0, ITEM_SLOT_STATE::RESERVED, 0);
    begin_flush();
    flush(first);
    flush(second);
    EXPECT_FALSE(end_flush());
    EXPECT_EQ(slot_rows(first->id), (std::vector<DbRow>{{"10", "20", "12", "4"}}));  // as before
    EXPECT_TRUE(slot_rows(second->id).empty());
    std::vector<stockpile_id> dirty = take_dirty_stockpile_ids();
    std::ranges::sort(dirty);
    EXPECT_EQ(dirty, (std::vector<stockpile_id>{first->id, second->id}));

    sql("DROP TRIGGER refuse_stockpile_slots ON stockpile_slots");
    begin_flush();
    flush(first);
    flush(second);
    ASSERT_TRUE(end_flush());
    EXPECT_EQ(slot_rows(first->id), (std::vector<DbRow>{{"12", "20", "13", "4"}}));
    EXPECT_EQ(slot_rows(second->id), (std::vector<DbRow>{{"0", "0", "0", "2"}}));
}

TEST_F(StockpileRowsTest, ABlockingReplaceThatFailsKeepsTheStoredSlots) {
    Stockpile* stockpile = make_stockpile();
    set_slot(stockpile, 0, ITEM_SLOT_STATE::OCCUPIED, 12);
    flush(stockpile);
    refuse_rows("stockpile_slots", "NEW.item_id = 13");
    set_slot(stockpile, 1, ITEM_SLOT_STATE::OCCUPIED, 14);
    set_slot(stockpile, 2, ITEM_SLOT_STATE::OCCUPIED, 13);
    Db_Status refused = db_replace_stockpile_slots(db, stockpile);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("refused by test"), std::string::npos) << refused.error;
    EXPECT_EQ(slot_rows(stockpile->id), (std::vector<DbRow>{{"10", "20", "12", "4"}}));
}

TEST_F(StockpileRowsTest, ALostConnectionLeavesTheStoredStockpileWholeForTheNextStart) {
    Stockpile* stockpile = make_stockpile();
    set_slot(stockpile, 0, ITEM_SLOT_STATE::OCCUPIED, 12);
    flush(stockpile);
    const std::string backend = std::to_string(PQbackendPID(db.conn.get()));

    begin_flush();
    set_slot(stockpile, 0, ITEM_SLOT_STATE::NONE, 0);
    set_slot(stockpile, 3, ITEM_SLOT_STATE::OCCUPIED, 14);
    flush(stockpile);
    sql("SELECT pg_terminate_backend(" + backend + ")");
    while (value("SELECT count(*) FROM pg_stat_activity WHERE pid = " + backend) != "0") std::this_thread::yield();
    EXPECT_FALSE(end_flush());  // fails instead of waiting

    // The next start finds the stockpile as it was before the lost batch, not half rewritten.
    db_disconnect(db);
    ASSERT_TRUE(db_connect(db, test_database_url()).ok);
    deinit_authoritative_stockpiles();
    ASSERT_TRUE(db_read_stockpiles(db).ok);
    Stockpile* loaded = get_stockpile(stockpile_id{1});
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->item_slots.slots[0].stack_id, item_id{12});
    EXPECT_EQ(loaded->item_slots.slots[3].state, ITEM_SLOT_STATE::NONE);
    EXPECT_EQ(loaded->current, 1);
}

}  // namespace
