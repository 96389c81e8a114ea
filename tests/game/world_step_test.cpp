// A small world generated, populated and stepped on all eight group threads, as the server's frame
// runs it without a network or a database: the crossers pass, the group tick between the barriers,
// the merge of the journals. Run under the thread sanitizer, it checks the thread rule.
#include <gtest/gtest.h>

#include "game/block/block_storage.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/committed_change_journal.h"
#include "game/world/chunk_integration.h"
#include "game/world/group_membership.h"
#include "game/world/tile_chance.h"
#include "support/world_fixture.h"

namespace {

constexpr f64 frame_s = 0.01;
// Six simulated seconds: every animal has finished its first idle spell (at most three seconds).
constexpr s64 frame_count = 600;

struct WorldStep : WorldFixture {
    void SetUp() override {
        WorldFixture::SetUp();
        init_world_tile_chance(1337);
        // Isolated chunks first, so each opens a group of its own; then the chunks between them,
        // which join a neighbour's group, so groups share borders that animals cross.
        for (s64 x = 0; x < 16; x += 2) {
            ASSERT_NE(generate_and_integrate_chunk({x, 0}), nullptr);
        }
        for (s64 x = 1; x < 16; x += 2) {
            ASSERT_NE(generate_and_integrate_chunk({x, 0}), nullptr);
        }
        for (s64 x = 0; x < 16; ++x) {
            ASSERT_NE(generate_and_integrate_chunk({x, 1}), nullptr);
        }
    }
};

s64 entity_total() {
    s64 total = 0;
    for (const ChunkGroup* group : tilemap.active_groups) {
        total += group->entities->count;
    }
    return total;
}

// Every live entity is stored by the group that the world store names for it, and, after the
// crossers pass, by the group of the chunk it stands in when that chunk is loaded.
void expect_entities_where_they_stand() {
    for (ChunkGroup* group : tilemap.active_groups) {
        kind_storage_for_each(*group->entities, [group](Entity& entity) {
            EXPECT_EQ(tilemap.entity_groups.at(entity.id), group->id);
            if (ChunkGroup* standing = get_chunk_group(entity.p)) {
                EXPECT_EQ(standing, group) << "entity " << entity.id.value;
            }
        });
    }
}

// Generated animals start at the centre of their tile.
s64 animals_that_moved() {
    s64 moved = 0;
    for (ChunkGroup* group : tilemap.active_groups) {
        kind_storage_for_each(*group->entities, [&moved](Entity& entity) {
            moved += entity.p == tile_to_world_center(world_to_tile(entity.p)) ? 0 : 1;
        });
    }
    return moved;
}

f32 first_bush_progress() {
    for (const ChunkGroup* group : tilemap.active_groups) {
        for (chunk_key key : group->chunks) {
            f32 progress = -1;
            stored_bushes(*get_chunk(key)->blocks).walk_until([&](Bush& bush, BucketSlot) {
                progress = bush.growthprogress;
                return true;
            });
            if (progress >= 0) {
                return progress;
            }
        }
    }
    return -1;
}

TEST_F(WorldStep, EightGroupsStepInParallelAndKeepTheirEntities) {
    ASSERT_EQ(tilemap.active_groups.size(), 8u);
    const s64 entities = entity_total();
    ASSERT_GT(entities, 0);
    ASSERT_EQ(first_bush_progress(), 0.0f);

    s64 changes = 0;
    for (s64 frame = 0; frame < frame_count; ++frame) {
        migrate_group_crossers();
        run_chunk_groups(frame_s, frame);
        changes += commit_authoritative_world_changes();
    }
    migrate_group_crossers();

    EXPECT_EQ(entity_total(), entities);
    expect_entities_where_they_stand();
    EXPECT_GT(changes, 0);
    EXPECT_GT(animals_that_moved(), 0);
    const f64 simulated = tilemap.active_groups.front()->gt;
    for (const ChunkGroup* group : tilemap.active_groups) {
        EXPECT_EQ(group->gt, simulated);
        EXPECT_TRUE(group->committed_changes->changes.empty());
    }
    EXPECT_NEAR(simulated, frame_s * frame_count, chunk_group_step_seconds());
    // Growth is 0.1 per simulated second, step by step in single precision.
    EXPECT_NEAR(first_bush_progress(), 0.1 * simulated, 1e-4);
}

}  // namespace
