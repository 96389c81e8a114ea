// Item stack rows against a real server: stacks of every owner kind written and read back equal by
// a world that never saw them, the rows a chunk read passes over, the id counter, the delete with
// its slot, and the deferral outside the frame flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/block/block_kinds.h"
#include "game/block/block_spawn.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "game/production/stockpile.h"
#include "game/simulation/entity_storage_port.h"
#include "game/world/tile_geometry.h"
#include "support/log_capture.h"
#include "support/row_world.h"
#include "support/test_frame_flush.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_block_reads.h"
#include "targets/server/database/db_block_rows.h"
#include "targets/server/database/db_entity_rows.h"
#include "targets/server/database/db_item_rows.h"
#include "targets/server/database/db_pipeline.h"

namespace {

constexpr chunk_key key{0, 0};
constexpr world_tile elf_tile{3, 3};
constexpr world_tile workshop_tile{5, 5};
constexpr world_tile exchange_tile{6, 5};
constexpr world_tile stockpile_start{10, 10};
constexpr entity_id elf_id{40};
constexpr block_id workshop_id{41};
constexpr block_id exchange_id{42};

// A stack and its slot as the rows hold them.
struct Stored_Stack {
    ItemStack stack;
    ItemSlot slot;
};

struct ItemRowsTest : RowWorldFixture {
    // The owners of every kind: the ground of the chunk's group, an elf worker, a workshop, an
    // exchange and a stockpile. Each read back from its own row after a restart, as hydration does.
    void make_owners() {
        ChunkGroup& group = *ready_chunk(key).group;
        Elf elf;
        elf.id = elf_id;
        elf.owner_id = player_id{1};
        elf.p = tile_to_world_center(elf_tile);
        elf.health = 100;
        elf.lifecycle_state = ENTITY_STATE::NONE;
        entity_storage_add(*group.entities, elf);
        register_entity_in_group(elf_id, &group);
        Workshop workshop;
        workshop.id = workshop_id;
        workshop.owner_id = player_id{1};
        workshop.pos = workshop_tile;
        ASSERT_TRUE(insert_block_into_world_storage<Workshop>(get_chunk(key), std::move(workshop)));
        Exchange exchange;
        exchange.id = exchange_id;
        exchange.owner_id = player_id{1};
        exchange.pos = exchange_tile;
        ASSERT_TRUE(insert_block_into_world_storage<Exchange>(get_chunk(key), std::move(exchange)));
        ASSERT_NE(create_stockpile_in_world(player_id{1}, stockpile_start, {12, 12}), nullptr);
    }

    void write_owners() {
        ASSERT_TRUE(db_upsert_entity(db, *get_entity_raw(elf_id)).ok);
        ASSERT_TRUE(db_upsert_block(db, *get_block_raw(workshop_id)).ok);
        ASSERT_TRUE(db_upsert_block(db, *get_block_raw(exchange_id)).ok);
    }

    void read_owners_back() {
        restart();
        ready_chunk(key);
        db_read_blocks_for_chunk(db, key, nullptr, true);
        db_read_entities_for_chunk(db, key, nullptr, true);
        ASSERT_NE(create_stockpile_in_world(player_id{1}, stockpile_start, {12, 12}), nullptr);
    }

    item_id attach(ITEM_TYPE kind, s64 count, const ItemOwner& owner, world_tile tile) {
        ItemStack stack = create_item_stack(kind, count, item_id{}, player_id{1});
        ItemSpawnResult attached = attach_item_stack_mutation(&stack, owner, tile, 0);
        EXPECT_TRUE(attached.ok);
        return stack.id;
    }

    Stored_Stack stored(item_id id) {
        const ItemStack* stack = get_item_raw(id);
        const ItemSlot* slot = get_item_slot_raw(id);
        EXPECT_NE(stack, nullptr);
        EXPECT_NE(slot, nullptr);
        return {stack ? *stack : ItemStack{}, slot ? *slot : ItemSlot{}};
    }

    // A row of the join, written behind the server's back.
    void insert_row(u64 id, std::string_view type, u64 kind, u64 key_value, world_tile tile, s64 count = 3) {
        const std::string n = std::to_string(id);
        sql("INSERT INTO item_stacks(id, owner_id, item_type, count, state) VALUES (" + n + ", 1, " +
            std::string(type) + ", " + std::to_string(count) + ", 0)");
        sql("INSERT INTO item_slots(stack_id, owner_kind, owner_key, x, y, slot_index, state) VALUES (" + n + ", " +
            std::to_string(kind) + ", " + std::to_string(key_value) + ", " + std::to_string(tile.x) + ", " +
            std::to_string(tile.y) + ", 0, 4)");
    }
};

TEST_F(ItemRowsTest, StacksOfEveryItemKindAndOwnerKindAreWrittenAndReadBackEqual) {
    make_owners();
    write_owners();
    const ChunkGroup& group = *get_chunk(key)->group;
    std::vector<item_id> written = {
        attach(ITEM_TYPE::LOG, 16, chunk_group_item_owner(group.id), {1, 2}),
        attach(ITEM_TYPE::AXE, 1, entity_item_owner(elf_id), elf_tile),
        attach(ITEM_TYPE::FLOUR, 4, workshop_item_owner(workshop_id), workshop_tile),
        attach(ITEM_TYPE::GOLD, 250, exchange_item_owner(exchange_id), exchange_tile),
        attach(ITEM_TYPE::BERRY, 7, stockpile_item_owner(stockpile_id{1}), {11, 10}),
    };
    // Every item kind, on the ground.
    for (u8 value = 1; value <= ITEM_TYPE_COUNT; ++value) {
        written.push_back(attach(static_cast<ITEM_TYPE>(value), value, chunk_group_item_owner(group.id), {value, 20}));
    }
    // A reservation comes back exactly as stored.
    set_item_state(*get_item_raw(written[0]), ITEM_STATE::RESERVED);
    std::vector<Stored_Stack> memory;
    for (item_id id : written) {
        memory.push_back(stored(id));
        ASSERT_TRUE(db_upsert_item(db, get_item_raw(id)).ok);
    }

    read_owners_back();
    db_read_items_for_chunk(db, key, nullptr, true);

    for (const Stored_Stack& expected : memory) {
        const Stored_Stack read = stored(expected.stack.id);
        EXPECT_EQ(read.stack.item_type, expected.stack.item_type);
        EXPECT_EQ(read.stack.count, expected.stack.count);
        EXPECT_EQ(read.stack.owner_id, expected.stack.owner_id);
        EXPECT_EQ(read.stack.state, expected.stack.state);
        EXPECT_TRUE(read.slot.owner == expected.slot.owner) << item_type_name(expected.stack.item_type);
        EXPECT_TRUE(read.slot.pos == expected.slot.pos);
        EXPECT_EQ(read.slot.index, expected.slot.index);
        EXPECT_EQ(read.slot.state, expected.slot.state);
        EXPECT_FALSE(item_persistence_is_dirty(expected.stack.id));
    }
    EXPECT_EQ(get_stockpile(stockpile_id{1})->current, 1);
    for (ChunkGroup* active : tilemap.active_groups) EXPECT_TRUE(validate_item_pool(active->id));
}

TEST_F(ItemRowsTest, ChunkReadSkipsStacksItCannotPlaceAndCountsEveryId) {
    ready_chunk(key);
    const std::string log_type = "(SELECT id FROM item_types WHERE name = 'Log')";
    insert_row(100, log_type, 1, 3, {1, 1});    // the ground of group 3: the chunk's group now
    insert_row(1000, log_type, 4, 77, {2, 1});  // a stockpile that no longer exists: skipped quietly
    insert_row(101, log_type, 0, 0, {3, 1});
    insert_row(102, log_type, 6, 9, {4, 1});
    insert_row(103, log_type, 3, 555, {5, 1});
    sql("INSERT INTO item_types(id, name) VALUES (900, 'Moonstone')");
    insert_row(5000, "900", 1, 1, {6, 1});  // an unknown kind: the counter is not raised
    insert_row(104, log_type, 1, 3, {7, 1}, 0);
    insert_row(105, log_type, 1, 3, {8, 1}, -2);

    restart();
    ChunkGroup& group = *ready_chunk(key).group;
    ids->next_item_stack_id = 20;
    LogCapture capture;
    db_read_items_for_chunk(db, key, nullptr, true);

    const std::optional<ItemOwner> ground = get_item_owner(item_id{100});
    ASSERT_TRUE(ground);
    EXPECT_TRUE(*ground == chunk_group_item_owner(group.id));
    for (u64 skipped : {1000, 101, 102, 103, 104, 105, 5000})
        EXPECT_EQ(get_item_raw(item_id{skipped}), nullptr) << skipped;
    EXPECT_TRUE(
        any_line_contains(capture, "read.items: stack 101 has unsupported owner kind=0 key=0 at (3, 1); skipping."));
    EXPECT_TRUE(
        any_line_contains(capture, "read.items: stack 102 has unsupported owner kind=6 key=9 at (4, 1); skipping."));
    EXPECT_TRUE(
        any_line_contains(capture, "read.items: stack 103 references missing entity owner=555 at (5, 1); skipping."));
    EXPECT_TRUE(any_line_contains(capture, "read.items: stack 5000 at (6, 1) has unknown item_type id=900; skipping."));
    EXPECT_TRUE(any_line_contains(capture, "read.items: stack 104 at (7, 1) holds count 0; skipping."));
    EXPECT_TRUE(any_line_contains(capture, "read.items: stack 105 at (8, 1) holds count -2; skipping."));
    EXPECT_FALSE(any_line_contains(capture, "stack 1000"));
    EXPECT_TRUE(any_line_contains(capture, "loaded=1 skipped=7"));
    EXPECT_EQ(ids->next_item_stack_id.load(), 1001);
    // What was skipped stays in the table.
    EXPECT_EQ(value("SELECT count(*) FROM item_stacks"), "8");
}

TEST_F(ItemRowsTest, DeleteTakesTheSlotAlongAndTheFlushWritesWhatWasDeferred) {
    ChunkGroup& group = *ready_chunk(key).group;
    const item_id id = attach(ITEM_TYPE::BREAD, 2, chunk_group_item_owner(group.id), {4, 4});
    ASSERT_TRUE(db_async_start(db));
    ASSERT_TRUE(db_upsert_item(db, get_item_raw(id)).ok);
    EXPECT_EQ(db_async_pending_count(db), 0);
    ASSERT_TRUE(flush_until_clean());
    EXPECT_EQ(value("SELECT count(*) FROM item_slots"), "1");

    EXPECT_FALSE(db_upsert_item(db, nullptr).ok);
    {
        const TestFrameFlush flush(db);
        ASSERT_TRUE(db_delete_item(db, id).ok);
    }
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(value("SELECT count(*) FROM item_stacks"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM item_slots"), "0");
}

}  // namespace
