#include "game/world/chunk_group.h"

#include <gtest/gtest.h>

#include "game/world/group_membership.h"
#include "game/world/tilemap.h"
#include "support/world_fixture.h"

namespace {

using ChunkGroup_Test = WorldFixture;

TEST_F(ChunkGroup_Test, StepsAreTakenOnlyWhileTheAccumulatorExceedsAStep) {
    ready_chunk({0, 0});
    ChunkGroup& group = tilemap.groups[0];
    ASSERT_TRUE(group.active);
    run_chunk_groups(0.25, 1);
    EXPECT_EQ(group.perf_step_count, 59);
    EXPECT_DOUBLE_EQ(group.accumulator, 0.004166653845459223);
    EXPECT_EQ(group.perf_chunk_count, 1);
    EXPECT_EQ(group.perf_frame, 1u);

    // Exactly one step owed: equal is not greater, so it waits for the next frame's time.
    group.accumulator = chunk_group_step_seconds();
    run_chunk_groups(0.0, 2);
    EXPECT_EQ(group.perf_step_count, 0);
    run_chunk_groups(0.25, 3);
    EXPECT_EQ(group.perf_step_count, 60);

    group.accumulator = 0;
    s64 steps = 0;
    for (s64 frame = 0; frame < 60; ++frame) {
        run_chunk_groups(1.0 / 60.0, 4 + frame);
        steps += group.perf_step_count;
    }
    EXPECT_EQ(steps, 239);
    EXPECT_GT(group.gt, 0.0);
}

TEST_F(ChunkGroup_Test, InactiveGroupsKeepTheirTimeAndEmptyActiveGroupsAdvance) {
    ChunkGroup* empty = activate_new_group();
    ASSERT_EQ(empty, &tilemap.groups[0]);
    ChunkGroup& idle = tilemap.groups[1];
    idle.accumulator = 0.5;
    run_chunk_groups(0.1, 7);
    EXPECT_EQ(idle.accumulator, 0.5);
    EXPECT_EQ(idle.perf_step_count, 0);
    EXPECT_EQ(idle.perf_total_ms, 0.0);
    EXPECT_EQ(idle.frame_dt, 0.1);
    EXPECT_EQ(idle.perf_frame, 7u);
    EXPECT_EQ(empty->perf_step_count, 23);
    EXPECT_DOUBLE_EQ(empty->gt, 23 * chunk_group_step_seconds());
    EXPECT_GE(empty->perf_total_ms, empty->perf_update_ms);
}

// A group of `size` chunks whose only member next to `key` is the chunk at `neighbour`.
ChunkGroup& group_of_size(std::size_t index, std::size_t size, chunk_key neighbour) {
    ChunkGroup& group = tilemap.groups[index];
    if (!group.active) {
        group.active = true;
        tilemap.active_groups.push_back(&group);
    }
    Chunk* chunk = init_chunk(neighbour);
    chunk->group = &group;
    chunk->chunk_group = group.id;
    group.chunks.push_back(neighbour);
    while (group.chunks.size() < size) {
        group.chunks.push_back({1000 + static_cast<s64>(group.chunks.size()), 1000 + static_cast<s64>(index)});
    }
    return group;
}

TEST_F(ChunkGroup_Test, ANewChunkJoinsTheFullestNeighbourGroupWithRoom) {
    Chunk* chunk = init_chunk({0, 0});
    ChunkGroup& five = group_of_size(0, 5, {0, 1});
    init_chunk({0, -1})->group = &five;
    ChunkGroup& nine = group_of_size(1, 9, {-1, 0});
    EXPECT_EQ(pick_group_for_chunk(*chunk), &nine);
    nine.chunks.resize(chunk_group_neighbour_capacity);
    EXPECT_EQ(pick_group_for_chunk(*chunk), &five);
    five.chunks.resize(chunk_group_neighbour_capacity - 1);
    add_chunk_to_a_group_or_make_a_new_one(*chunk);
    EXPECT_EQ(chunk->group, &five);
    EXPECT_EQ(chunk->chunk_group, five.id);
    EXPECT_EQ(five.chunks.size(), chunk_group_neighbour_capacity);
    EXPECT_EQ(five.chunks.back(), (chunk_key{0, 0}));
}

TEST_F(ChunkGroup_Test, EqualNeighbourGroupsGoByNeighbourOrderAndGeneratingNeighboursDoNotCount) {
    Chunk* chunk = init_chunk({0, 0});
    group_of_size(0, 7, {1, 0});
    ChunkGroup& first = group_of_size(1, 7, {0, -1});
    EXPECT_EQ(pick_group_for_chunk(*chunk), &first);
    init_chunk({0, 1});  // still generating: in no group
    EXPECT_EQ(pick_group_for_chunk(*chunk), &first);
}

TEST_F(ChunkGroup_Test, WithoutRoomGroupsActivateInIdOrderThenTheLeastLoadedTakesIt) {
    for (std::size_t i = 0; i < tilemap.groups.size(); ++i) {
        Chunk* lone = init_chunk({static_cast<s64>(10 * i), 0});
        add_chunk_to_a_group_or_make_a_new_one(*lone);
        EXPECT_EQ(lone->group, &tilemap.groups[i]);
        EXPECT_EQ(tilemap.active_groups.back(), &tilemap.groups[i]);
    }
    EXPECT_EQ(activate_new_group(), nullptr);
    tilemap.groups[0].chunks.resize(3);
    tilemap.groups[1].chunks.resize(20);
    Chunk* crowded = init_chunk({500, 500});
    EXPECT_EQ(pick_group_for_chunk(*crowded), &tilemap.groups[2]);
    for (ChunkGroup& group : tilemap.groups) {
        group.chunks.resize(20);
    }
    // Every group is beyond the neighbour capacity: the earliest of the equally loaded wins.
    EXPECT_EQ(pick_group_for_chunk(*crowded), &tilemap.groups[0]);
}

TEST_F(ChunkGroup_Test, OnlyActiveGroupsAreFoundAndTheResetDeactivatesAll) {
    EXPECT_EQ(find_active_chunk_group(chunk_group_id{0}), nullptr);
    EXPECT_EQ(find_active_chunk_group(chunk_group_id{1}), nullptr);
    ready_chunk({0, 0});
    EXPECT_EQ(find_active_chunk_group(chunk_group_id{1}), &tilemap.groups[0]);
    EXPECT_EQ(find_active_chunk_group(chunk_group_id{2}), nullptr);
    EXPECT_EQ(find_active_chunk_group(chunk_group_id{9}), nullptr);
    tilemap.entity_groups.emplace(entity_id{5}, chunk_group_id{1});

    shutdown_chunk_groups();
    reset_tilemap_chunk_storage();
    reset_tilemap_chunk_group_storage();
    EXPECT_TRUE(tilemap.active_groups.empty());
    EXPECT_TRUE(tilemap.entity_groups.empty());
    for (const ChunkGroup& group : tilemap.groups) {
        EXPECT_FALSE(group.active);
        EXPECT_TRUE(group.chunks.empty());
        EXPECT_FALSE(group.thread.has_value());
    }
}

}  // namespace
