#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/random.h"
#include "game/entity/cow.h"
#include "game/entity/entity_spawn.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/committed_change_journal.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/world_fixture.h"

namespace {

using Animal_Test = WorldFixture;

constexpr f32 dt = 1.0f / 240.0f;
constexpr s64 steps_per_second = 240;
// The middle of the first chunk: every wander goal (at most ten tiles away) lies inside it.
constexpr world_pos chunk_middle{528.0f, 528.0f};

template <class Animal>
Animal& spawned(world_pos p) {
    const EntitySpawnResult result = spawn_entity<Animal>(player_id{}, p);
    EXPECT_TRUE(result.ok);
    return static_cast<Animal&>(*find_entity_in_storage_by_id(*get_chunk_group(p)->entities, result.id));
}

bool journalled_update(const ChunkGroup& group, entity_id id) {
    for (const CommittedWorldChange& change : group.committed_changes->changes) {
        if (change.kind == CommittedWorldObjectKind::ENTITY && change.id == id.value &&
            change.operation == CommittedWorldOperation::UPDATE) {
            return true;
        }
    }
    return false;
}

// Over a simulated minute the animal rests, walks to goals in its chunk, grazes at each and starts
// again; only steps that change what clients see raise its revision.
template <class Animal>
void wanders_and_grazes(Chunk& chunk) {
    using State = decltype(Animal{}.state);
    random_reset_thread_state();
    Animal& animal = spawned<Animal>(chunk_middle);
    std::vector<State> states{animal.state};
    s64 walks_ended_eating = 0;
    for (s64 step = 0; step < 60 * steps_per_second; ++step) {
        const State before = animal.state;
        const u64 revision = animal.revision;
        const world_pos p = animal.p;
        const f32 timer = animal.eatingtimer;
        update(animal, dt);
        if (animal.state != before) states.push_back(animal.state);
        ASSERT_EQ(world_to_chunk(animal.p), chunk.key) << step;
        if (before == State::IDLE && animal.state == State::IDLE) {
            EXPECT_EQ(animal.revision, revision) << "an idle wait is not journalled, step " << step;
        }
        if (before == State::EATING) {
            EXPECT_EQ(animal.revision, revision + 1) << "every grazing step is journalled, step " << step;
            EXPECT_EQ(animal.p, p);
            if (animal.state == State::EATING) {
                EXPECT_LT(animal.eatingtimer, timer);
            }
        }
        if (before == State::WALKING && animal.state == State::EATING) {
            ++walks_ended_eating;
            EXPECT_EQ(animal.target_p, animal.p);
            EXPECT_EQ(animal.v, vec2{});
            EXPECT_TRUE(animal.path.empty());
        }
    }
    EXPECT_GE(walks_ended_eating, 3);
    for (std::size_t i = 1; i < states.size(); ++i) {
        const bool allowed = (states[i - 1] == State::IDLE && states[i] == State::WALKING) ||
                             (states[i - 1] == State::WALKING && states[i] == State::EATING) ||
                             (states[i - 1] == State::EATING && states[i] == State::IDLE);
        EXPECT_TRUE(allowed) << "transition " << i;
    }
    EXPECT_NE(animal.p, chunk_middle);
    EXPECT_TRUE(journalled_update(*chunk.group, animal.id));
}

TEST_F(Animal_Test, CowsAndPigsWanderAndGrazeOverSimulatedTime) {
    Chunk& chunk = ready_chunk({0, 0});
    wanders_and_grazes<Cow>(chunk);
    wanders_and_grazes<Pig>(chunk);
}

TEST_F(Animal_Test, AWalkStopsWhenItsNextTileIsNoLongerWalkable) {
    Chunk& chunk = ready_chunk({0, 0});
    Cow& cow = spawned<Cow>(chunk_middle);
    cow.state = COW_STATE::WALKING;
    cow.path = {{20, 16}, {18, 16}, {17, 16}};
    update(cow, dt);
    ASSERT_EQ(cow.state, COW_STATE::WALKING);
    EXPECT_EQ(cow.target_p, tile_to_world({17, 16}));
    EXPECT_NE(cow.v, vec2{});

    // Closed as every change that closes a way says so; the walker's memory of its next tile holds
    // until then.
    chunk.tiles[16 * 32 + 17] = TILE_TYPE::WATER;
    note_chunk_traversal_closed(chunk);
    update(cow, dt);
    EXPECT_EQ(cow.state, COW_STATE::IDLE);
    EXPECT_TRUE(cow.path.empty());
    EXPECT_EQ(cow.v, vec2{});
    EXPECT_EQ(cow.a, vec2{});
    EXPECT_EQ(cow.target_p, cow.p);
}

// A walk without path tiles far from its target (a failed first search, or an animal restored
// mid-walk without its path) must come to rest and graze, not walk for ever.
TEST_F(Animal_Test, AWalkWithoutPathTilesComesToRest) {
    ready_chunk({0, 0});
    Cow& failed_search = spawned<Cow>(chunk_middle);
    failed_search.state = COW_STATE::WALKING;  // target_p still (0, 0), a walkable tile
    update(failed_search, dt);
    EXPECT_EQ(failed_search.state, COW_STATE::EATING);
    EXPECT_EQ(failed_search.p, chunk_middle);
    EXPECT_EQ(failed_search.target_p, chunk_middle);

    Cow& restored = spawned<Cow>(chunk_middle);
    restored.state = COW_STATE::WALKING;
    restored.target_p = {900.0f, 900.0f};
    restored.v = {60.0f, -20.0f};
    s64 steps = 0;
    while (restored.state == COW_STATE::WALKING && steps < 10 * steps_per_second) {
        update(restored, dt);
        ++steps;
    }
    EXPECT_EQ(restored.state, COW_STATE::EATING);
    EXPECT_EQ(restored.v, vec2{});
    EXPECT_EQ(restored.target_p, restored.p);
}

TEST_F(Animal_Test, GrazingEndsAfterFiveSecondsAtSpeedOne) {
    ready_chunk({0, 0});
    Cow& cow = spawned<Cow>(chunk_middle);
    cow.state = COW_STATE::EATING;
    s64 steps = 0;
    while (cow.state == COW_STATE::EATING) {
        update(cow, dt);
        ++steps;
    }
    EXPECT_NEAR(static_cast<f64>(steps), 5.0 * steps_per_second, 2.0);
    EXPECT_EQ(cow.state, COW_STATE::IDLE);
    EXPECT_EQ(cow.eatingtimer, 5.0f);
}

// Eight groups step their animals on their own threads; each animal only reads the world store and
// writes its own group's journal, so the groups run side by side.
TEST_F(Animal_Test, AnimalsOfEightGroupsWanderOnTheirThreads) {
    std::vector<std::pair<entity_id, world_pos>> animals;
    for (s64 g = 0; g < chunk_group_count; ++g) {
        const chunk_key key{3 * g, 0};
        ASSERT_EQ(ready_chunk(key).group, &tilemap.groups[static_cast<std::size_t>(g)]);
        for (s64 i = 0; i < 10; ++i) {
            const world_pos p{static_cast<f32>(key.x * 1024 + 300 + 40 * i), 500.0f};
            const EntitySpawnResult spawned = i % 2 == 0 ? spawn_cow(player_id{}, p) : spawn_pig(player_id{}, p);
            ASSERT_TRUE(spawned.ok);
            animals.emplace_back(spawned.id, p);
        }
    }
    s64 merged = 0;
    for (s64 frame = 1; frame <= 40; ++frame) {
        run_chunk_groups(0.25, frame);
        merged += commit_authoritative_world_changes();
    }
    EXPECT_GT(merged, 0);
    s64 moved = 0;
    for (const auto& [id, start] : animals) {
        const Entity* animal = find_entity_in_storage_by_id(*get_chunk_group(start)->entities, id);
        ASSERT_NE(animal, nullptr);
        EXPECT_EQ(world_to_chunk(animal->p), world_to_chunk(start));
        moved += animal->p != start ? 1 : 0;
    }
    EXPECT_GT(moved, static_cast<s64>(animals.size()) / 2);
}

TEST(AnimalRules, TheThinkTimerAndThePathAreNotVisible) {
    Cow before;
    Cow after = before;
    after.wander_think_timer = 2.0f;
    after.path.push_back({1, 1});
    EXPECT_FALSE(cow_domain_state_changed(before, after));
    after.eatingtimer = 4.0f;
    EXPECT_TRUE(cow_domain_state_changed(before, after));
    Pig pig;
    Pig moved = pig;
    moved.target_p = {1.0f, 0.0f};
    EXPECT_TRUE(pig_domain_state_changed(pig, moved));
}

}  // namespace
