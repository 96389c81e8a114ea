// The block updates stepped by the eight group threads between the barriers, as the server steps
// them: growth in parallel without the world mutex, fellings and depletions under it. Run under the
// thread sanitizer, this shows the blocks keep the thread rule.
#include <gtest/gtest.h>

#include <vector>

#include "game/block/block_model.h"
#include "game/block/block_spawn.h"
#include "game/block/block_storage.h"
#include "game/block/block_update.h"
#include "game/item/item_pool.h"
#include "game/simulation/committed_change_journal.h"
#include "support/log_capture.h"
#include "support/world_fixture.h"

namespace {

constexpr s64 bushes_per_chunk = 40;
constexpr s64 trees_per_chunk = 6;

struct BlockGroups : WorldFixture {};

TEST_F(BlockGroups, EightGroupThreadsGrowFellAndDeplete) {
    LogCapture quiet;
    std::vector<Chunk*> chunks;
    u64 next_id = 1;
    for (s64 i = 0; i < chunk_group_count; ++i) {
        // Chunks two apart have no loaded neighbour, so each activates a group of its own.
        Chunk& chunk = ready_chunk({2 * i, 0});
        chunks.push_back(&chunk);
        const world_tile origin{chunk.key.x * 32, 0};
        for (s64 b = 0; b < bushes_per_chunk + trees_per_chunk + 1; ++b) {
            const world_tile tile{origin.x + b % 32, b / 32};
            if (b < bushes_per_chunk) {
                ASSERT_TRUE(add_generated_block_to_chunk<Bush>(&chunk, tile));
            } else if (b < bushes_per_chunk + trees_per_chunk) {
                ASSERT_TRUE(add_generated_block_to_chunk<Tree>(&chunk, tile));
            } else {
                ASSERT_TRUE(add_generated_block_to_chunk<IronOre>(&chunk, tile));
            }
            Block* block = find_block_in_storage_by_pos(*chunk.blocks, tile);
            change_stored_block_id(*chunk.blocks, *block, block_id{next_id});
            register_block_in_chunk(block_id{next_id++}, &chunk);
        }
        // Worked out by a player before the first frame.
        for_each_stored_block(*chunk.blocks, [&](Block& block) {
            if (block.block_type != BLOCK_TYPE::TREE && block.block_type != BLOCK_TYPE::IRONORE) return;
            block.health = 0;
            if (block.block_type == BLOCK_TYPE::TREE) static_cast<Tree&>(block).economic_producer_id = player_id{3};
            if (block.block_type == BLOCK_TYPE::IRONORE)
                static_cast<IronOre&>(block).economic_producer_id = player_id{4};
            schedule_block_update(chunk, block);
        });
    }
    for (Chunk* chunk : chunks) ASSERT_TRUE(chunk->group->active);

    // Eleven seconds of frames: a bush grows from 0 to full in ten.
    for (s64 frame = 1; frame <= 660; ++frame) {
        run_chunk_groups(1.0 / 60.0, frame);
        commit_authoritative_world_changes();
    }

    for (Chunk* chunk : chunks) {
        s64 grown = 0;
        s64 destroyed = 0;
        for_each_stored_block(*chunk->blocks, [&](Block& block) {
            if (block.block_type == BLOCK_TYPE::BUSH && static_cast<Bush&>(block).bushstate == BUSH_STATE::GROWN)
                ++grown;
            if (block_has_state(block, BLOCK_STATE::DESTROYED)) ++destroyed;
        });
        EXPECT_EQ(grown, bushes_per_chunk);
        EXPECT_EQ(destroyed, trees_per_chunk + 1);
        EXPECT_TRUE(chunk->blocks->updates.active.empty());
        s64 logs = 0;
        s64 ore = 0;
        for (const ItemStack& stack : chunk->group->item_pool->stacks) {
            if (stack.item_type == ITEM_TYPE::LOG) logs += stack.count;
            if (stack.item_type == ITEM_TYPE::IRONOREITEM) ore += stack.count;
        }
        EXPECT_EQ(logs, 64 * trees_per_chunk);
        EXPECT_EQ(ore, 4);
        EXPECT_EQ(chunk->group->economic_events.size(), static_cast<std::size_t>(trees_per_chunk + 1));
    }
}

}  // namespace
