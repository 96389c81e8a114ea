#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/block/block_lookups.h"
#include "game/block/block_model.h"
#include "game/block/block_spawn.h"
#include "game/block/block_storage.h"
#include "game/block/block_update.h"
#include "game/item/item_pool.h"
#include "game/item/log.h"
#include "game/simulation/committed_change_journal.h"
#include "support/log_capture.h"
#include "support/world_fixture.h"

namespace {

constexpr f32 step_dt = 1.0f / 240.0f;

s64 lines_containing(const LogCapture& logs, const std::string& text) {
    const auto lines = logs.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}
constexpr player_id felling_player{7};

struct BlockUpdates : WorldFixture {
    Chunk* chunk = nullptr;

    void SetUp() override {
        WorldFixture::SetUp();
        chunk = &ready_chunk({0, 0});
    }

    CommittedChangeJournal& journal() { return *chunk->group->committed_changes; }

    // The journal entry of one object, or none.
    const CommittedWorldChange* change_of(CommittedWorldObjectKind kind, u64 id) {
        for (const CommittedWorldChange& change : journal().changes) {
            if (change.kind == kind && change.id == id) return &change;
        }
        return nullptr;
    }

    // A generated block given an id, as integration does.
    template <class K>
    K& generated(world_tile tile, u64 id) {
        EXPECT_TRUE(add_generated_block_to_chunk<K>(chunk, tile));
        Block* block = find_block_in_storage_by_pos(*chunk->blocks, tile);
        change_stored_block_id(*chunk->blocks, *block, block_id{id});
        register_block_in_chunk(block_id{id}, chunk);
        return static_cast<K&>(*block);
    }

    void step(s64 steps = 1) {
        for (s64 i = 0; i < steps; ++i) update_chunk_blocks(*chunk, step_dt);
    }
};

TEST_F(BlockUpdates, AnIdleBushStartsGrowingInTheSameStepAndStopsWhenGrown) {
    Bush& bush = generated<Bush>({3, 3}, 11);
    bush.bushstate = BUSH_STATE::IDLE;
    bush.growthprogress = 0.5f;
    schedule_block_update(bush);
    step();
    EXPECT_EQ(bush.bushstate, BUSH_STATE::GROWING);
    EXPECT_FLOAT_EQ(bush.growthprogress, block_growth_rate_per_s * step_dt);
    ASSERT_NE(change_of(CommittedWorldObjectKind::BLOCK, 11), nullptr);
    EXPECT_EQ(change_of(CommittedWorldObjectKind::BLOCK, 11)->operation, CommittedWorldOperation::UPDATE);

    s64 steps = 1;
    while (bush.bushstate == BUSH_STATE::GROWING && steps < 5000) {
        const u64 revision = bush.revision;
        step();
        ++steps;
        EXPECT_EQ(bush.revision, revision + 1);  // an update recorded every growing step
    }
    EXPECT_EQ(bush.bushstate, BUSH_STATE::GROWN);
    EXPECT_EQ(bush.growthprogress, 1.0f);
    EXPECT_NEAR(static_cast<double>(steps), 2400.0, 2.0);

    // Grown, it has nothing to do: off the list, recording nothing.
    const u64 revision = bush.revision;
    step(10);
    EXPECT_EQ(bush.revision, revision);
    EXPECT_TRUE(chunk->blocks->updates.active.empty());
}

// Blocks scheduled after every listed one, between listed ones, out of order and while already
// listed: each is updated once per step, in storage order.
TEST_F(BlockUpdates, ScheduledBushesJoinTheListInStorageOrderAndOnce) {
    std::vector<Bush*> bushes;
    for (s64 i = 0; i < 6; ++i) bushes.push_back(&generated<Bush>({i, 5}, 21 + static_cast<u64>(i)));
    for (Bush* bush : bushes) bush->bushstate = BUSH_STATE::GROWN;
    step();  // listed as generated, grown now: they leave the list
    ASSERT_TRUE(chunk->blocks->updates.active.empty());

    const auto wake = [&](std::initializer_list<std::size_t> order) {
        for (std::size_t i : order) {
            if (bushes[i]->bushstate == BUSH_STATE::GROWN) bushes[i]->bushstate = BUSH_STATE::IDLE;
            schedule_block_update(*bushes[i]);
        }
    };
    wake({5, 1, 3});
    step();
    commit_authoritative_world_changes();
    wake({4, 3, 0, 2, 3});
    step();

    std::vector<u64> updated;
    for (const CommittedWorldChange& change : journal().changes) updated.push_back(change.id);
    EXPECT_EQ(updated, (std::vector<u64>{21, 22, 23, 24, 25, 26}));
    for (std::size_t i = 0; i < bushes.size(); ++i) {
        const s64 steps = i % 2 == 1 ? 2 : 1;
        EXPECT_FLOAT_EQ(bushes[i]->growthprogress, block_growth_rate_per_s * step_dt * static_cast<f32>(steps)) << i;
    }
    EXPECT_EQ(chunk->blocks->updates.active.size(), bushes.size());
}

TEST_F(BlockUpdates, WheatGrowsOnlyWhileGrowing) {
    Wheat* wheat = get_wheat_globally(spawn_wheat(player_id{1}, {5, 5}).id);
    ASSERT_NE(wheat, nullptr);
    for (WHEAT_STATE idle : {WHEAT_STATE::NONE, WHEAT_STATE::IDLE}) {
        wheat->wheatstate = idle;
        schedule_block_update(*wheat);
        step(5);
        EXPECT_EQ(wheat->wheatstate, idle);
        EXPECT_EQ(wheat->growthprogress, 0.0f);
    }
    EXPECT_EQ(change_of(CommittedWorldObjectKind::BLOCK, wheat->id.value), nullptr);

    wheat->wheatstate = WHEAT_STATE::GROWING;
    schedule_block_update(*wheat);
    step(2401);
    EXPECT_EQ(wheat->wheatstate, WHEAT_STATE::GROWN);
    EXPECT_EQ(wheat->growthprogress, 1.0f);
}

TEST_F(BlockUpdates, AFelledTreeTurnsIntoLogsForItsFeller) {
    Tree& tree = generated<Tree>({4, 6}, 21);
    // Standing, or worked out without a producer: nothing happens.
    step();
    tree.health = 0;
    schedule_block_update(tree);
    step();
    EXPECT_FALSE(block_has_state(tree, BLOCK_STATE::DESTROYED));
    EXPECT_TRUE(journal().changes.empty());

    tree.economic_producer_id = felling_player;
    schedule_block_update(tree);
    LogCapture logs;
    step();
    EXPECT_TRUE(block_has_state(tree, BLOCK_STATE::DESTROYED));
    EXPECT_EQ(tree.material, 64);
    ASSERT_NE(change_of(CommittedWorldObjectKind::BLOCK, 21), nullptr);
    EXPECT_EQ(change_of(CommittedWorldObjectKind::BLOCK, 21)->operation, CommittedWorldOperation::DESTROY);

    ASSERT_EQ(chunk->group->economic_events.size(), 1u);
    const EconomicProductionEvent& event = chunk->group->economic_events[0];
    EXPECT_EQ(event.kind, ECONOMIC_PRODUCTION_KIND::HARVEST);
    EXPECT_EQ(event.producer_id, felling_player);
    EXPECT_EQ(event.source_id, 21u);
    EXPECT_EQ(event.location, (world_tile{4, 6}));
    ASSERT_EQ(event.line_count, 1);
    EXPECT_EQ(event.lines[0].item_type, ITEM_TYPE::LOG);
    EXPECT_EQ(event.lines[0].quantity, 64);
    EXPECT_EQ(event.lines[0].direction, ECONOMIC_FLOW_DIRECTION::OUTPUT);
    EXPECT_NE(change_of(CommittedWorldObjectKind::ECONOMIC_PRODUCTION, event.id.value), nullptr);

    const ItemPool& pool = *chunk->group->item_pool;
    ASSERT_EQ(pool.stacks.size(), 1u);
    const ItemStack& logs_stack = pool.stacks[0];
    EXPECT_EQ(logs_stack.item_type, ITEM_TYPE::LOG);
    EXPECT_EQ(logs_stack.count, 64);
    EXPECT_EQ(logs_stack.owner_id, felling_player);
    ASSERT_NE(change_of(CommittedWorldObjectKind::ITEM, logs_stack.id.value), nullptr);
    EXPECT_EQ(change_of(CommittedWorldObjectKind::ITEM, logs_stack.id.value)->operation,
              CommittedWorldOperation::CREATE);
    EXPECT_EQ(lines_containing(logs, "item.spawn_from_tree tree=21 pos=(4, 6) material=64 stack="), 1);

    // Destroyed, it is looked at no more.
    step(3);
    EXPECT_EQ(chunk->group->economic_events.size(), 1u);
    EXPECT_EQ(get_tree_globally(block_id{21}), nullptr);
}

TEST_F(BlockUpdates, LogsOfASecondTreeOnTheSameTileMergeIntoTheStackThere) {
    ItemSpawnResult lying = spawn_log({8, 8}, 5, felling_player);
    ASSERT_TRUE(lying.ok);
    Tree& tree = generated<Tree>({8, 8}, 31);
    tree.health = -3;
    tree.economic_producer_id = felling_player;
    schedule_block_update(tree);
    LogCapture logs;
    step();
    ASSERT_EQ(chunk->group->item_pool->stacks.size(), 1u);
    EXPECT_EQ(get_item(lying.id)->count, 69);
    EXPECT_EQ(lines_containing(logs, "count=69"), 1);
}

TEST_F(BlockUpdates, AWorkedOutOreDepositYieldsIronOre) {
    IronOre& ore = generated<IronOre>({9, 2}, 41);
    ore.health = 0;
    ore.economic_producer_id = felling_player;
    schedule_block_update(ore);
    step();
    EXPECT_TRUE(block_has_state(ore, BLOCK_STATE::DESTROYED));
    ASSERT_EQ(chunk->group->item_pool->stacks.size(), 1u);
    EXPECT_EQ(chunk->group->item_pool->stacks[0].item_type, ITEM_TYPE::IRONOREITEM);
    EXPECT_EQ(chunk->group->item_pool->stacks[0].count, 4);
    ASSERT_EQ(chunk->group->economic_events.size(), 1u);
    EXPECT_EQ(chunk->group->economic_events[0].kind, ECONOMIC_PRODUCTION_KIND::MINING);
}

// Items that cannot be spawned leave the block as it was, to be tried again next step.
TEST_F(BlockUpdates, AFailedItemSpawnIsRetriedEveryStep) {
    Tree& tree = generated<Tree>({1, 9}, 51);
    tree.health = 0;
    tree.material = 0;
    tree.economic_producer_id = felling_player;
    schedule_block_update(tree);
    LogCapture logs;
    step(2);
    EXPECT_FALSE(block_has_state(tree, BLOCK_STATE::DESTROYED));
    EXPECT_TRUE(journal().changes.empty());
    EXPECT_EQ(lines_containing(logs, "item.spawn_from_tree failed tree=51 pos=(1, 9) material=0 error=INVALID_COUNT"),
              2);
    tree.material = 10;
    step();
    EXPECT_TRUE(block_has_state(tree, BLOCK_STATE::DESTROYED));
}

}  // namespace
