#include <gtest/gtest.h>

#include <limits>

#include "game/block/block_lookups.h"
#include "game/block/block_spawn.h"
#include "game/block/bush.h"
#include "game/block/tree.h"
#include "game/block/wheat.h"
#include "game/item/item_count.h"
#include "game/world/tilemap.h"
#include "support/behaviour_world.h"
#include "support/log_capture.h"

namespace {

struct WorkNodesTest : BehaviourWorldFixture {
    Elf* elf = nullptr;
    void SetUp() override {
        BehaviourWorldFixture::SetUp();
        elf = &add_elf({3, 3}, owner);
    }
    s64 ground(ITEM_TYPE kind) {
        return item_amount(owner, kind, owner_kind_mask(OWNER_KIND::CHUNK_GROUP), ITEM_RESERVATION_FILTER::ANY);
    }
    bool block_recorded(block_id id) {
        return change_of(take_changes(), CommittedWorldObjectKind::BLOCK, id.value).has_value();
    }
};

TEST_F(WorkNodesTest, AWallIsBuiltInTenSecondsAndRecordedOnlyWhileUnfinished) {
    const BlockSpawnResult wall = spawn_wall(owner, {4, 3});
    BuildTask build = make_task<BuildTask>(owner, {4, 3});
    build.blockid = wall.id;
    give_task(*elf, build);
    BuildNode node;
    take_changes();
    ASSERT_EQ(update_node(*elf, &node, step), BehaviourReturnType::RUNNING);
    EXPECT_EQ(elf->state, ELF_STATE::BUILDING);
    EXPECT_TRUE(block_recorded(wall.id));
    const Run outcome = run(*elf, &node, 3000);
    EXPECT_EQ(outcome.result, BehaviourReturnType::SUCCESS);
    EXPECT_NEAR(static_cast<double>(outcome.ticks + 1), 2400.0, 2.0);
    Block* block = get_block(wall.id);
    EXPECT_EQ(block->build_progress, 1.0f);
    EXPECT_EQ(block->state, BLOCK_STATE::NONE);
    take_changes();
    // A finished build records nothing by itself; the task's completion does.
    block->state = BLOCK_STATE::BUILDING;
    block->build_progress = 0.9999f;
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::SUCCESS);
    EXPECT_FALSE(block_recorded(wall.id));
}

TEST_F(WorkNodesTest, SowingGrowsOnlyAFieldStillBeingSown) {
    const BlockSpawnResult field = spawn_wheat(owner, {4, 3});
    SowTask sow = make_task<SowTask>(owner, {4, 3});
    sow.wheatid = field.id;
    give_task(*elf, sow);
    SowNode node;
    const Run outcome = run(*elf, &node, 1000);
    EXPECT_EQ(outcome.result, BehaviourReturnType::SUCCESS);
    EXPECT_NEAR(static_cast<double>(outcome.ticks), 480.0, 2.0);
    Wheat* wheat = get_wheat_from_chunk({4, 3}, field.id);
    EXPECT_EQ(wheat->wheatstate, WHEAT_STATE::GROWING);
    EXPECT_EQ(wheat->state, BLOCK_STATE::NONE);
    SowNode again;
    EXPECT_EQ(update_node(*elf, &again, step), BehaviourReturnType::FAILURE);
}

TEST_F(WorkNodesTest, ReapingTakesOnlyGrownWheat) {
    const BlockSpawnResult field = spawn_wheat(owner, {4, 3});
    Wheat* wheat = get_wheat_from_chunk({4, 3}, field.id);
    wheat->state = BLOCK_STATE::NONE;
    wheat->wheatstate = WHEAT_STATE::GROWING;
    ReapTask reap = make_task<ReapTask>(owner, {4, 3});
    reap.wheatid = field.id;
    give_task(*elf, reap);
    ReapNode node;
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::FAILURE);
    EXPECT_EQ(ground(ITEM_TYPE::ITEMWHEAT), 0);

    wheat->wheatstate = WHEAT_STATE::GROWN;
    take_changes();
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(ground(ITEM_TYPE::ITEMWHEAT), 16);
    EXPECT_EQ(get_wheat_from_chunk({4, 3}, field.id), nullptr);
    const auto changes = take_changes();
    const auto destroyed = change_of(changes, CommittedWorldObjectKind::BLOCK, field.id.value);
    ASSERT_TRUE(destroyed);
    EXPECT_EQ(destroyed->operation, CommittedWorldOperation::DESTROY);
}

TEST_F(WorkNodesTest, GatheringLeavesTheBushIdleWithItsMaterial) {
    Bush grown;
    grown.id = allocate_block_id(ids);
    grown.pos = {5, 6};
    ASSERT_TRUE(insert_block_into_world_storage(get_chunk_of_tile({5, 6}), grown));
    const BlockSpawnResult spawned{true, grown.id, grown.pos};
    Bush* bush = get_bush_from_chunk({5, 6}, spawned.id);
    ASSERT_NE(bush, nullptr);
    bush->bushstate = BUSH_STATE::GROWING;
    GatherTask gather = make_task<GatherTask>(owner, {5, 6});
    gather.bushid = spawned.id;
    give_task(*elf, gather);
    GatherNode node;
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::FAILURE);
    bush->bushstate = BUSH_STATE::GROWN;
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(bush->bushstate, BUSH_STATE::IDLE);
    EXPECT_EQ(bush->material, 64);
    EXPECT_EQ(elf->state, ELF_STATE::GATHERING);
    EXPECT_EQ(ground(ITEM_TYPE::BERRY), 16);
}

TEST_F(WorkNodesTest, WoodcuttingTakesAtLeastOneHealthPerTickAndCreditsTheFeller) {
    Tree standing;
    standing.id = allocate_block_id(ids);
    standing.pos = {4, 3};
    ASSERT_TRUE(insert_block_into_world_storage(get_chunk_of_tile({4, 3}), standing));
    Tree* tree = get_tree_from_chunk({4, 3}, standing.id);
    WoodCutTask cut = make_task<WoodCutTask>(owner, {4, 3});
    cut.treeid = standing.id;
    cut.tool.action = TOOL_ACTION::WOODCUTTING;
    cut.tool.minimum_power = 1;
    give_task(*elf, cut);
    WoodCutNode node;
    struct Case {
        s32 ability;
        bool axe;
        s32 damage;
    };
    for (const Case c : {Case{1, false, 1}, Case{0, false, 1}, Case{1, true, 2}, Case{3, true, 6}}) {
        elf->abilities.woodcutting = c.ability;
        if (c.axe && elf->equipped_tool_id.value == 0) {
            const item_id axe = spawn_stack({3, 3}, ITEM_TYPE::AXE, 1, owner);
            give(*elf, axe);
            elf->equipped_tool_id = axe;
        }
        const s32 before = tree->health;
        EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::RUNNING);
        EXPECT_EQ(before - tree->health, c.damage);
    }
    EXPECT_EQ(elf->state, ELF_STATE::WOODCUTTING);
    // An ability from a data file whose product with the axe leaves the s32 range fells the tree
    // in one blow.
    elf->abilities.woodcutting = std::numeric_limits<s32>::max();
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(tree->health, 0);
    EXPECT_EQ(tree->economic_producer_id, owner);
    elf->abilities.woodcutting = 1;
    tree->health = 1;
    tree->economic_producer_id = player_id{};
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(tree->health, 0);
    EXPECT_EQ(tree->economic_producer_id, owner);

    tree->state = BLOCK_STATE::DESTROYED;
    LogCapture log;
    EXPECT_EQ(update_node(*elf, &node, step), BehaviourReturnType::FAILURE);
    bool warned = false;
    for (const std::string& line : log.lines())
        warned |= line.find("woodcut failed: missing tree task=") != std::string::npos;
    EXPECT_TRUE(warned);
}

}  // namespace
