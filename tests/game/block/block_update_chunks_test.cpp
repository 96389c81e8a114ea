// A group step opens only the chunks whose blocks have updates. On random worlds and random
// schedules it must update the same blocks in the same order as a walk over every chunk of the
// group, and keep a chunk's bit set exactly while its lists hold something.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "game/block/block_model.h"
#include "game/block/block_spawn.h"
#include "game/block/block_storage.h"
#include "game/block/block_update.h"
#include "game/simulation/committed_change_journal.h"
#include "support/log_capture.h"
#include "support/world_fixture.h"

namespace {

constexpr f32 step_dt = 1.0f / 240.0f;
constexpr s64 chunk_total = 24;
constexpr s64 bushes_per_chunk = 8;
constexpr s64 rounds = 40;

// What each step journalled, group by group, and where every bush stood at the end.
struct Outcome {
    std::vector<std::vector<u64>> updated_per_step;
    std::vector<f32> progress;
    std::vector<BUSH_STATE> states;
};

bool lists_hold_something(const BlockUpdateList& list) {
    return !list.active.empty() || !list.pending.empty();
}

void expect_bits_match_lists(const ChunkGroup& group) {
    for (u32 at = 0; at < group.chunk_records.size(); ++at) {
        EXPECT_EQ(block_update_chunk_marked(group.block_update_chunks, at),
                  lists_hold_something(group.chunk_records[at]->blocks->updates))
            << "group " << group.id.value << " place " << at;
    }
}

// Two rows of chunks joined in a shuffled order, so groups form as neighbours allow and a group's
// chunk order is not the order of the keys; bushes on each; then rounds of random wakes (from idle,
// or nearly grown so the bush leaves the list next step) and one step of every group.
Outcome run_colony_of_bushes(u32 seed, bool walk_every_chunk) {
    IdCounters ids;
    world_fixture_set_up(ids);
    std::mt19937 random(seed);
    std::vector<chunk_key> keys;
    for (s64 i = 0; i < chunk_total; ++i) keys.push_back({i % (chunk_total / 2), i / (chunk_total / 2)});
    std::shuffle(keys.begin(), keys.end(), random);
    std::vector<Bush*> bushes;
    u64 next_id = 1;
    for (const chunk_key key : keys) {
        Chunk& chunk = world_fixture_ready_chunk(key);
        for (s64 b = 0; b < bushes_per_chunk; ++b) {
            const world_tile tile{key.x * 32 + static_cast<s64>(random() % 32), key.y * 32 + b * 4};
            EXPECT_TRUE(add_generated_block_to_chunk<Bush>(&chunk, tile));
            Block* block = find_block_in_storage_by_pos(*chunk.blocks, tile);
            change_stored_block_id(*chunk.blocks, *block, block_id{next_id});
            register_block_in_chunk(block_id{next_id++}, &chunk);
            static_cast<Bush*>(block)->bushstate = BUSH_STATE::GROWN;
            bushes.push_back(static_cast<Bush*>(block));
        }
    }
    Outcome outcome;
    for (s64 round = 0; round < rounds; ++round) {
        const s64 wakes = static_cast<s64>(random() % 12);
        for (s64 w = 0; w < wakes; ++w) {
            Bush& bush = *bushes[random() % bushes.size()];
            if (random() % 3 == 0) {
                bush.bushstate = BUSH_STATE::GROWING;
                bush.growthprogress = 0.9999f;
            } else if (bush.bushstate == BUSH_STATE::GROWN) {
                bush.bushstate = BUSH_STATE::IDLE;
            }
            schedule_block_update(bush);
        }
        for (ChunkGroup* group : tilemap.active_groups) {
            if (walk_every_chunk) {
                for (Chunk* chunk : group->chunk_records) update_chunk_blocks(*chunk, step_dt);
            } else {
                update_chunk_group(*group, step_dt);
                expect_bits_match_lists(*group);
            }
            std::vector<u64> updated;
            for (const CommittedWorldChange& change : group->committed_changes->changes) updated.push_back(change.id);
            outcome.updated_per_step.push_back(updated);
        }
        commit_authoritative_world_changes();
    }
    for (const Bush* bush : bushes) {
        outcome.progress.push_back(bush->growthprogress);
        outcome.states.push_back(bush->bushstate);
    }
    world_fixture_tear_down();
    return outcome;
}

TEST(BlockUpdateChunks, AGroupStepUpdatesWhatAWalkOverEveryChunkUpdatesInTheSameOrder) {
    LogCapture quiet;
    for (u32 seed = 1; seed <= 6; ++seed) {
        const Outcome every = run_colony_of_bushes(seed, true);
        const Outcome indexed = run_colony_of_bushes(seed, false);
        EXPECT_EQ(indexed.updated_per_step, every.updated_per_step) << "seed " << seed;
        EXPECT_EQ(indexed.progress, every.progress) << "seed " << seed;
        EXPECT_EQ(indexed.states, every.states) << "seed " << seed;
        const auto updates = [](const Outcome& o) {
            std::size_t n = 0;
            for (const auto& step : o.updated_per_step) n += step.size();
            return n;
        };
        EXPECT_GT(updates(every), 0u) << "seed " << seed;
    }
}

}  // namespace
