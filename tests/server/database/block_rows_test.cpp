// Block rows against a real server: every kind written and read back equal by a world that never
// saw it, the overrides and tombstones of world-generated blocks laid over a regenerated chunk, the
// rows the reads pass over, the needed-materials text, and the deferral outside the frame flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/block/block_kinds.h"
#include "game/block/block_model.h"
#include "game/block/block_spawn.h"
#include "game/block/block_storage.h"
#include "game/world/generated_ids.h"
#include "support/log_capture.h"
#include "support/row_world.h"
#include "support/test_frame_flush.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_block_reads.h"
#include "targets/server/database/db_block_rows.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_type_registry.h"
#include "targets/server/database/specialization_port.h"

namespace {

constexpr chunk_key key{0, 0};

template <class K>
K owned(u64 id, world_tile tile) {
    K block{};
    block.id = block_id{id};
    block.owner_id = player_id{1};
    block.pos = tile;
    block.health = 40 + static_cast<s32>(id);
    block.state = BLOCK_STATE::BUILDING;
    block.build_progress = 0.25f;
    block.needed_materials[0] = {ITEM_TYPE::LOG, 16};
    block.needed_materials[1] = {ITEM_TYPE::IRONOREITEM, 2};
    return block;
}

// One block of every kind with members of its own away from their defaults.
void place_one_of_each_kind(Chunk& chunk) {
    Bed bed = owned<Bed>(1, {1, 1});
    Bush bush = owned<Bush>(2, {2, 1});
    bush.bushstate = BUSH_STATE::GROWN;
    bush.growthprogress = 0.75f;
    bush.material = 12;
    Door door = owned<Door>(3, {3, 1});
    Exchange exchange = owned<Exchange>(4, {4, 1});
    Tree tree = owned<Tree>(5, {5, 1});
    tree.material = 30;
    tree.economic_producer_id = player_id{1};
    Wall wall = owned<Wall>(6, {6, 1});
    wall.state = BLOCK_STATE::NONE;
    wall.needed_materials = {};
    Wheat wheat = owned<Wheat>(7, {7, 1});
    wheat.wheatstate = WHEAT_STATE::GROWING;
    wheat.growthprogress = 0.5f;
    Workshop workshop = owned<Workshop>(8, {8, 1});
    workshop.type = WORKSHOP_TYPE::MILL;
    workshop.workshopstate = WORKSHOP_STATE::CRAFTING;
    CraftOrder order;
    order.id = craftorder_id{5};
    order.type = CRAFT_ORDER_TYPE::MANY;
    order.item_type = ITEM_TYPE::FLOUR;
    order.amount = 3;
    workshop.orders.push_back(order);
    workshop.has_active_recipe = true;
    workshop.active_recipe.primary_output = ITEM_TYPE::FLOUR;
    workshop.craft_progress = 0.5f;
    IronOre ore = owned<IronOre>(9, {9, 1});
    ore.material = 3;
    ASSERT_TRUE(insert_block_into_world_storage<Bed>(&chunk, std::move(bed)));
    ASSERT_TRUE(insert_block_into_world_storage<Bush>(&chunk, std::move(bush)));
    ASSERT_TRUE(insert_block_into_world_storage<Door>(&chunk, std::move(door)));
    ASSERT_TRUE(insert_block_into_world_storage<Exchange>(&chunk, std::move(exchange)));
    ASSERT_TRUE(insert_block_into_world_storage<Tree>(&chunk, std::move(tree)));
    ASSERT_TRUE(insert_block_into_world_storage<Wall>(&chunk, std::move(wall)));
    ASSERT_TRUE(insert_block_into_world_storage<Wheat>(&chunk, std::move(wheat)));
    ASSERT_TRUE(insert_block_into_world_storage<Workshop>(&chunk, std::move(workshop)));
    ASSERT_TRUE(insert_block_into_world_storage<IronOre>(&chunk, std::move(ore)));
}

// What a block row keeps of a block: its header but the revision, and its own stored members.
struct Stored_Block {
    BLOCK_TYPE kind;
    player_id owner_id;
    world_tile pos;
    s32 health;
    BLOCK_STATE state;
    f32 build_progress;
    std::string needed_materials;
    std::string data;
};

Stored_Block stored_form(const Block& block) {
    return {block.block_type,
            block.owner_id,
            block.pos,
            block.health,
            block.state,
            block.build_progress,
            block_needed_materials_to_json(block),
            block_specialization_to_json(block)};
}

void expect_same(const Stored_Block& read, const Stored_Block& expected) {
    EXPECT_EQ(read.kind, expected.kind);
    EXPECT_EQ(read.owner_id, expected.owner_id);
    EXPECT_TRUE(read.pos == expected.pos);
    EXPECT_EQ(read.health, expected.health);
    EXPECT_EQ(read.state, expected.state);
    EXPECT_EQ(read.build_progress, expected.build_progress);
    EXPECT_EQ(read.needed_materials, expected.needed_materials);
    EXPECT_EQ(read.data, expected.data);
}

struct BlockRowsTest : RowWorldFixture {
    template <class K>
    K& generated(world_tile tile, BLOCK_TYPE kind) {
        K block{};
        block.id = make_generated_block_id(kind, tile);
        block.pos = tile;
        EXPECT_TRUE(insert_block_into_world_storage<K>(get_chunk(key), std::move(block)));
        return *static_cast<K*>(get_block_raw(make_generated_block_id(kind, tile)));
    }
};

TEST_F(BlockRowsTest, EveryKindIsWrittenAndReadBackEqual) {
    place_one_of_each_kind(ready_chunk(key));
    std::vector<Stored_Block> memory;
    for (u64 id = 1; id <= BLOCK_TYPE_COUNT; ++id) {
        Block& block = *get_block_raw(block_id{id});
        memory.push_back(stored_form(block));
        ASSERT_TRUE(db_upsert_block(db, block).ok) << block_type_name(block.block_type);
    }

    restart();
    ready_chunk(key);
    db_read_blocks_for_chunk(db, key, nullptr, true);

    for (u64 id = 1; id <= BLOCK_TYPE_COUNT; ++id) {
        const Block* read = get_block_raw(block_id{id});
        ASSERT_NE(read, nullptr) << id;
        expect_same(stored_form(*read), memory[id - 1]);
        EXPECT_EQ(read->revision, 1u);
        EXPECT_FALSE(block_persistence_is_dirty(block_id{id}));
    }
    const Workshop& workshop = *static_cast<const Workshop*>(get_block_raw(block_id{8}));
    ASSERT_EQ(workshop.orders.size(), 1u);
    EXPECT_EQ(workshop.orders[0].item_type, ITEM_TYPE::FLOUR);
    EXPECT_EQ(workshop.active_recipe.primary_output, ITEM_TYPE::FLOUR);
    EXPECT_EQ(ids->craft_order_count.load(), 1);
    EXPECT_EQ(ids->next_craft_order_id.load(), 6);
    EXPECT_EQ(ids->next_block_id.load(), 10);
    // The producer of a tree is stored though clients never see it.
    EXPECT_EQ(static_cast<const Tree*>(get_block_raw(block_id{5}))->economic_producer_id, player_id{1});
}

TEST_F(BlockRowsTest, OverridesAndTombstonesAreLaidOverTheRegeneratedChunk) {
    ready_chunk(key);
    Tree& felled = generated<Tree>({1, 1}, BLOCK_TYPE::TREE);
    felled.material = 10;
    felled.health = 50;
    Bush& bush = generated<Bush>({2, 1}, BLOCK_TYPE::BUSH);
    bush.bushstate = BUSH_STATE::GROWN;
    bush.growthprogress = 1.0f;
    bush.material = 20;
    Tree& gone = generated<Tree>({3, 1}, BLOCK_TYPE::TREE);
    ASSERT_TRUE(db_upsert_generated_block_override(db, felled).ok);
    ASSERT_TRUE(db_upsert_generated_block_override(db, bush).ok);
    ASSERT_TRUE(db_tombstone_generated_block(db, gone).ok);
    const block_id felled_id = felled.id, bush_id = bush.id, gone_id = gone.id;
    EXPECT_EQ(value("SELECT count(*) FROM blocks WHERE owner_id IS NULL AND generated AND generator_version = 1"), "3");
    // A stored player block on the tile a regenerated tree takes; a tombstone of a block that
    // generation no longer places; an override of a bush stored under the tree's kind.
    Wall wall = owned<Wall>(70, {4, 1});
    ASSERT_TRUE(db_upsert_block(db, wall).ok);
    const block_id ghost = make_generated_block_id(BLOCK_TYPE::TREE, {9, 9});
    const block_id other = make_generated_block_id(BLOCK_TYPE::BUSH, {5, 1});
    sql("INSERT INTO blocks(id, block_type, x, y, health, state, build_progress, generated, deleted, "
        "generator_version) SELECT " +
        std::to_string(ghost.value) +
        ", id, 9, 9, 1, 0, 0, true, true, 1 FROM "
        "block_types WHERE name = 'Tree'");
    sql("INSERT INTO blocks(id, block_type, x, y, health, state, build_progress, data, generated, "
        "generator_version) SELECT " +
        std::to_string(other.value) +
        ", id, 5, 1, 1, 0, 0, '{}', true, 1 FROM "
        "block_types WHERE name = 'Tree'");

    restart();
    ready_chunk(key);
    generated<Tree>({1, 1}, BLOCK_TYPE::TREE);
    generated<Bush>({2, 1}, BLOCK_TYPE::BUSH).material = 5;
    generated<Tree>({3, 1}, BLOCK_TYPE::TREE);
    const Tree& standing = generated<Tree>({4, 1}, BLOCK_TYPE::TREE);
    generated<Bush>({5, 1}, BLOCK_TYPE::BUSH);
    LogCapture capture;
    db_apply_generated_block_overrides_for_chunk(db, key, nullptr, true);
    db_read_blocks_for_chunk(db, key, nullptr, true);

    const Tree& tree = *static_cast<const Tree*>(get_block_raw(felled_id));
    EXPECT_EQ(tree.material, 10);
    EXPECT_EQ(tree.health, 50);
    const Bush& grown = *static_cast<const Bush*>(get_block_raw(bush_id));
    EXPECT_EQ(grown.bushstate, BUSH_STATE::GROWN);
    EXPECT_EQ(grown.material, 20);
    EXPECT_EQ(get_block_raw(gone_id), nullptr);
    EXPECT_EQ(get_block_occupant_id(get_chunk(key), {3, 1}), block_id{});
    EXPECT_EQ(get_block_raw(other)->block_type, BLOCK_TYPE::BUSH);
    EXPECT_TRUE(any_line_contains(capture, "did not match current worldgen; skipping."));
    EXPECT_TRUE(any_line_contains(capture, "patched=2 tombstoned=2 skipped=1"));
    EXPECT_TRUE(any_line_contains(capture, "read.blocks: block 70 type=Wall at (4, 1) overlaps existing block " +
                                               std::to_string(standing.id.value) + " type=Tree; skipping."));
    EXPECT_EQ(get_block_raw(block_id{70}), nullptr);
}

TEST_F(BlockRowsTest, OverrideDataDecidesOwnMembersAndATileElsewhereIsNotPatched) {
    ready_chunk(key);
    Bush& bush = generated<Bush>({2, 2}, BLOCK_TYPE::BUSH);
    bush.material = 20;
    Tree& tree = generated<Tree>({3, 2}, BLOCK_TYPE::TREE);
    tree.material = 7;
    const auto override_row = [&](const Block& block, std::string_view kind, world_tile tile, std::string_view data) {
        sql("INSERT INTO blocks(id, block_type, x, y, health, state, build_progress, data, generated, "
            "generator_version) SELECT " +
            std::to_string(block.id.value) + ", id, " + std::to_string(tile.x) + ", " + std::to_string(tile.y) +
            ", 33, 0, 0, '" + std::string(data) + "', true, 1 FROM block_types WHERE name = '" + std::string(kind) +
            "'");
    };
    // A bush text without "material" gives the kind's initial 64, not the live bush's own.
    override_row(bush, "Bush", {2, 2}, "{\"bushstate\": \"IDLE\"}");
    // Malformed text for the tree: only its header is patched.
    override_row(tree, "Tree", {3, 2}, "[1, 2]");
    db_apply_generated_block_overrides_for_chunk(db, key, nullptr, true);
    EXPECT_EQ(bush.material, 64);
    EXPECT_EQ(bush.bushstate, BUSH_STATE::IDLE);
    EXPECT_EQ(bush.health, 33);
    EXPECT_EQ(tree.material, 7);
    EXPECT_EQ(tree.health, 33);

    sql("UPDATE blocks SET x = 4, health = 99");
    db_apply_generated_block_overrides_for_chunk(db, key, nullptr, true);
    EXPECT_EQ(bush.health, 33);
    EXPECT_EQ(tree.health, 33);
}

TEST_F(BlockRowsTest, NeededMaterialsTextKeepsSlotOrderAndReadsWhatItCan) {
    Wall wall;
    EXPECT_EQ(block_needed_materials_from_json(block_needed_materials_to_json(wall)).ok, true);
    wall.needed_materials[0] = {ITEM_TYPE::LOG, 16};
    wall.needed_materials[1] = {ITEM_TYPE::NONE, 4};   // no name: left out
    wall.needed_materials[2] = {ITEM_TYPE::BERRY, 0};  // no amount: left out
    wall.needed_materials[3] = {ITEM_TYPE::BREAD, -2};
    NeededMaterialsRead read = block_needed_materials_from_json(block_needed_materials_to_json(wall));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.slots[0].material, ITEM_TYPE::LOG);
    EXPECT_EQ(read.slots[1].material, ITEM_TYPE::BREAD);
    EXPECT_EQ(read.slots[1].amount, -2);
    EXPECT_EQ(read.slots[2].amount, 0);

    std::string ten = "[";
    for (int i = 0; i < 10; ++i)
        ten += std::string(i ? ", " : "") + "{\"material\": \"Log\", \"amount\": " + std::to_string(i + 1) + "}";
    ten += "]";
    read = block_needed_materials_from_json(ten);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.slots[7].amount, 8);
    read = block_needed_materials_from_json("[{\"material\": \"Mithril\", \"amount\": 3}]");
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.slots[0].material, ITEM_TYPE::NONE);
    EXPECT_EQ(read.slots[0].amount, 3);
    EXPECT_TRUE(block_needed_materials_from_json("").ok);
    EXPECT_FALSE(block_needed_materials_from_json("{oops").ok);
}

TEST_F(BlockRowsTest, WritesOutsideTheFrameFlushAreDeferredAndADeleteGoesInsideIt) {
    Chunk& chunk = ready_chunk(key);
    Wall wall = owned<Wall>(20, {1, 3});
    ASSERT_TRUE(insert_block_into_world_storage<Wall>(&chunk, std::move(wall)));
    Tree& tree = generated<Tree>({2, 3}, BLOCK_TYPE::TREE);
    Block& stored_wall = *get_block_raw(block_id{20});
    ASSERT_TRUE(db_async_start(db));

    ASSERT_TRUE(db_upsert_block(db, stored_wall).ok);
    ASSERT_TRUE(db_tombstone_generated_block(db, tree).ok);
    EXPECT_EQ(db_async_pending_count(db), 0);
    EXPECT_TRUE(block_has_state(tree, BLOCK_STATE::DESTROYED));
    EXPECT_TRUE(block_persistence_is_dirty(block_id{20}));

    // A delete has no dirty mark to fall back on: outside the flush it is our own broken rule.
    EXPECT_DEATH(db_delete_block(db, block_id{21}),
                 "delete.blocks queued into the open batch outside the frame's flush");
    {
        const TestFrameFlush flush(db);
        ASSERT_TRUE(db_delete_block(db, block_id{21}).ok);
    }
    EXPECT_EQ(db_async_pending_count(db), 1);
    ASSERT_TRUE(flush_until_clean());
    EXPECT_EQ(value("SELECT count(*) FROM blocks WHERE id = 20"), "1");

    // An override of a block that world generation did not make writes nothing.
    ASSERT_TRUE(db_upsert_generated_block_override(db, stored_wall).ok);
    EXPECT_EQ(db_async_pending_count(db), 0);
}

// A stored value its field could not hold as the game keeps it is not restored: a build progress
// that is no finite number never completes, and an order of so many crafts with fewer than one to
// go would count down past the smallest integer once its craft ends.
TEST_F(BlockRowsTest, RowsHoldingWhatNoFieldCouldHoldAreNotRestored) {
    Chunk& chunk = ready_chunk(key);
    Workshop mill = owned<Workshop>(22, {3, 3});
    mill.type = WORKSHOP_TYPE::MILL;
    const auto order = [](u64 id, CRAFT_ORDER_TYPE type, s32 amount) {
        CraftOrder made;
        made.id = craftorder_id{id};
        made.type = type;
        made.item_type = ITEM_TYPE::FLOUR;
        made.amount = amount;
        made.state = CRAFT_ORDER_STATE::INPROGRESS;
        return made;
    };
    mill.orders = {order(5, CRAFT_ORDER_TYPE::MANY, 3),
                   order(6, CRAFT_ORDER_TYPE::MANY, std::numeric_limits<s32>::min()),
                   order(7, CRAFT_ORDER_TYPE::MANY, 0), order(8, CRAFT_ORDER_TYPE::INFINITE, 0)};
    ASSERT_TRUE(insert_block_into_world_storage<Wall>(&chunk, owned<Wall>(20, {1, 3})));
    ASSERT_TRUE(insert_block_into_world_storage<Wall>(&chunk, owned<Wall>(21, {2, 3})));
    ASSERT_TRUE(insert_block_into_world_storage<Workshop>(&chunk, std::move(mill)));
    for (u64 id : {20, 21, 22}) ASSERT_TRUE(db_upsert_block(db, *get_block_raw(block_id{id})).ok);
    sql("UPDATE blocks SET build_progress = 'NaN' WHERE id = 20");
    sql("UPDATE blocks SET build_progress = '-Infinity' WHERE id = 21");

    restart();
    ready_chunk(key);
    LogCapture capture;
    db_read_blocks_for_chunk(db, key, nullptr, true);
    EXPECT_EQ(get_block_raw(block_id{20}), nullptr);
    EXPECT_EQ(get_block_raw(block_id{21}), nullptr);
    EXPECT_TRUE(any_line_contains(capture, "holds values outside their fields; skipping."));
    const auto* read = static_cast<const Workshop*>(get_block_raw(block_id{22}));
    ASSERT_NE(read, nullptr);
    std::vector<u64> kept;
    for (const CraftOrder& restored : read->orders) kept.push_back(restored.id.value);
    EXPECT_EQ(kept, (std::vector<u64>{5, 8}));
    EXPECT_EQ(ids->craft_order_count.load(), 2);
}

TEST_F(BlockRowsTest, KindWithoutARegistryIdIsRefusedAndNothingIsSent) {
    Wall wall = owned<Wall>(30, {1, 1});
    db_reset_type_registries();
    Db_Status status = db_upsert_block(db, wall);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.error, "upsert.blocks: unknown block_type Wall (not seeded)");
    EXPECT_EQ(value("SELECT count(*) FROM blocks"), "0");
}

}  // namespace
