#include "game/entity/entity_spawn.h"

#include <gtest/gtest.h>

#include <string>

#include "game/entity/entity_storage.h"
#include "game/world/tilemap.h"
#include "support/log_capture.h"
#include "support/world_fixture.h"

namespace {

using EntitySpawn_Test = WorldFixture;

constexpr world_pos inside_first_chunk{100.0f, 200.0f};

bool any_line_contains(const LogCapture& log, const std::string& text) {
    for (const std::string& line : log.lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST_F(EntitySpawn_Test, SpawnsFromTheTemplateIntoTheGroupOfTheChunk) {
    Chunk& chunk = ready_chunk({0, 0});
    const EntitySpawnResult cow = spawn_cow(player_id{}, inside_first_chunk);
    const EntitySpawnResult pig = spawn_pig(player_id{4}, inside_first_chunk);
    const EntitySpawnResult elf = spawn_entity_by_type(ENTITY_TYPE::ELF, player_id{4}, inside_first_chunk);
    ASSERT_TRUE(cow.ok && pig.ok && elf.ok);
    EXPECT_EQ(cow.id, entity_id{1});
    EXPECT_EQ(pig.id, entity_id{2});
    EXPECT_EQ(elf.id, entity_id{3});

    EntityStorage& storage = *chunk.group->entities;
    EXPECT_EQ(storage.count, 3);
    const Entity* stored = find_entity_in_storage_by_id(storage, pig.id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->entity_type, ENTITY_TYPE::PIG);
    EXPECT_EQ(stored->owner_id, player_id{4});
    EXPECT_EQ(stored->p, inside_first_chunk);
    EXPECT_EQ(stored->lifecycle_state, ENTITY_STATE::NONE);
    EXPECT_EQ(stored->revision, 1u);
    // The built-in templates' health.
    EXPECT_EQ(stored->health, 80);
    EXPECT_EQ(find_entity_in_storage_by_id(storage, cow.id)->health, 100);
    EXPECT_EQ(find_entity_in_storage_by_id(storage, elf.id)->health, 100);
    EXPECT_EQ(tilemap.entity_groups.at(elf.id), chunk.group->id);
}

TEST_F(EntitySpawn_Test, GivenIdsMoveTheCounterAndGeneratedIdsDoNot) {
    ready_chunk({0, 0});
    ids.next_entity_id = 10;
    EXPECT_EQ(
        spawn_entity_from_spec<Cow>(make_entity_spawn_spec<Cow>(player_id{}, inside_first_chunk, entity_id{500})).id,
        entity_id{500});
    EXPECT_EQ(ids.next_entity_id, 501);
    const entity_id generated{generated_id_bit | 77};
    EXPECT_TRUE(
        spawn_entity_from_spec<Pig>(make_entity_spawn_spec<Pig>(player_id{}, inside_first_chunk, generated)).ok);
    EXPECT_EQ(ids.next_entity_id, 501);
    EXPECT_TRUE(is_generated_entity_id(generated));
    EXPECT_FALSE(is_generated_entity_id(entity_id{500}));
}

TEST_F(EntitySpawn_Test, RefusalsChangeNothing) {
    ready_chunk({0, 0});
    struct Case {
        const char* what;
        EntitySpawnResult result;
        EntitySpawnError error;
    };
    const Case cases[] = {
        {"unloaded chunk", spawn_cow(player_id{}, {5000.0f, 5000.0f}), EntitySpawnError::MISSING_CHUNK_GROUP},
        {"kind NONE", spawn_entity_by_type(ENTITY_TYPE::NONE, player_id{}, inside_first_chunk),
         EntitySpawnError::INVALID_ENTITY_TYPE},
        {"kind 4", spawn_entity_by_type(static_cast<ENTITY_TYPE>(4), player_id{}, inside_first_chunk),
         EntitySpawnError::INVALID_ENTITY_TYPE},
        {"spec of another kind",
         spawn_entity_from_spec<Cow>(make_entity_spawn_spec<Pig>(player_id{}, inside_first_chunk)),
         EntitySpawnError::INVALID_ENTITY_TYPE},
        {"no group", attach_entity_to_group(nullptr, Cow{}), EntitySpawnError::MISSING_CHUNK_GROUP},
        {"id 0", attach_entity_to_group(&tilemap.groups[0], Cow{}), EntitySpawnError::INVALID_ID},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.result.ok) << c.what;
        EXPECT_EQ(c.result.id, entity_id{}) << c.what;
        EXPECT_EQ(c.result.error, c.error) << c.what;
    }
    EXPECT_EQ(ids.next_entity_id, 1);
    EXPECT_EQ(tilemap.groups[0].entities->count, 0);
    EXPECT_TRUE(tilemap.entity_groups.empty());
}

TEST_F(EntitySpawn_Test, ADuplicateOfALiveEntityIsRefusedAndOfADestroyedOneAttached) {
    Chunk& chunk = ready_chunk({0, 0});
    const entity_id id{generated_id_bit | 9};
    Pig pig;
    init(pig, id, player_id{}, inside_first_chunk);
    ASSERT_TRUE(attach_entity_to_group(chunk.group, pig).ok);

    Cow cow;
    init(cow, id, player_id{}, {300.0f, 300.0f});
    {
        LogCapture log;
        const EntitySpawnResult refused = attach_entity_to_group(chunk.group, cow);
        EXPECT_EQ(refused.error, EntitySpawnError::DUPLICATE_ID);
        EXPECT_TRUE(
            any_line_contains(log, "[Warning] [Content] entity.attach duplicate id=" + std::to_string(id.value) +
                                       " incoming_type=Cow existing_type=Pig incoming_p=(300, 300) "
                                       "existing_p=(100, 200) target_group=1; keeping existing"));
    }
    EXPECT_EQ(chunk.group->entities->count, 1);

    find_entity_in_storage_by_id(*chunk.group->entities, id)->lifecycle_state = ENTITY_STATE::DESTROYED;
    EXPECT_TRUE(attach_entity_to_group(chunk.group, cow).ok);
    EXPECT_EQ(chunk.group->entities->count, 2);
}

TEST(GeneratedEntity, StartsFromRecordDefaultsWithItsKindsHealth) {
    EntityStorage storage;
    EXPECT_FALSE(add_generated_entity_to_storage(Tag<Pig>{}, nullptr, {}));
    ASSERT_TRUE(add_generated_entity_to_storage(Tag<Pig>{}, &storage, {64.0f, 32.0f}));
    ASSERT_TRUE(add_generated_entity_to_storage(Tag<Cow>{}, &storage, {64.0f, 32.0f}));
    const Pig& pig = *stored_pigs(storage).get(BucketSlot{0, 0});
    EXPECT_EQ(pig.id, entity_id{});
    EXPECT_EQ(pig.health, 80);
    EXPECT_EQ(pig.owner_id, player_id{});
    EXPECT_EQ(pig.state, PIG_STATE::IDLE);
    EXPECT_EQ(pig.wander_think_timer, -1.0f);
    EXPECT_EQ(pig.target_p, world_pos{});
    EXPECT_EQ(pig.p, (world_pos{64.0f, 32.0f}));
    EXPECT_EQ(stored_cows(storage).get(BucketSlot{0, 0})->health, 100);
}

TEST(EntityRules, DamageStopsAtZeroAndOnlyVisibleMembersCount) {
    Cow cow;
    cow.health = 20;
    EXPECT_FALSE(apply_entity_damage(&cow, 0));
    EXPECT_FALSE(apply_entity_damage(&cow, -5));
    EXPECT_FALSE(apply_entity_damage(nullptr, 5));
    EXPECT_EQ(cow.health, 20);
    EXPECT_TRUE(apply_entity_damage(&cow, 30));
    EXPECT_EQ(cow.health, 0);

    Cow other = cow;
    other.revision = 9;
    other.item_slots.slots.push_back(ItemSlot{});
    EXPECT_FALSE(entity_domain_state_changed(&cow, &other));
    other.v.x = 1.0f;
    EXPECT_TRUE(entity_domain_state_changed(&cow, &other));
    EXPECT_TRUE(entity_domain_state_changed(nullptr, &other));
    EXPECT_FALSE(entity_domain_state_changed(nullptr, nullptr));
    EXPECT_TRUE(entity_domain_state_changed(&cow, nullptr));

    EXPECT_EQ(entity_type_name(ENTITY_TYPE::ELF), "Elf");
    EXPECT_EQ(entity_type_name(ENTITY_TYPE::NONE), "");
    EXPECT_EQ(entity_type_from_index(2), ENTITY_TYPE::PIG);
    EXPECT_EQ(entity_type_from_index(3), ENTITY_TYPE::NONE);
}

}  // namespace
