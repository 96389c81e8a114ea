#include <gtest/gtest.h>

#include "game/behaviour/hunt_targets.h"
#include "game/entity/cow.h"
#include "game/entity/entity_storage.h"
#include "game/entity/pig.h"
#include "game/item/item_count.h"
#include "game/simulation/entity_storage_port.h"
#include "game/task/hunt_task.h"
#include "game/world/tile_geometry.h"
#include "support/behaviour_world.h"

namespace {

struct AttackNodeTest : BehaviourWorldFixture {
    AttackNode attack;

    template <class Animal>
    Entity& add_animal(world_tile tile, s32 health) {
        ChunkGroup& group = group_of(chunk_key_of_tile(tile));
        Animal animal;
        animal.id = allocate_entity_id(ids);
        animal.p = tile_to_world_center(tile);
        animal.health = health;
        animal.lifecycle_state = ENTITY_STATE::NONE;
        const entity_id id = animal.id;
        entity_storage_add(*group.entities, std::move(animal));
        register_entity_in_group(id, &group);
        return *get_entity(id);
    }

    Elf& hunter(world_tile tile, const Entity& prey) {
        Elf& elf = add_elf(tile, owner);
        HuntTask hunt = make_task<HuntTask>(owner, world_to_tile(prey.p));
        hunt.target = prey.id;
        give_task(elf, hunt);
        return elf;
    }
};

TEST_F(AttackNodeTest, AnAnimalInReachDiesOnTheFourthStrikeAndLeavesMeat) {
    struct Case {
        bool cow;
        s32 health;
        s64 meat;
    };
    for (const Case c : {Case{true, 100, 3}, Case{false, 80, 2}}) {
        const world_tile tile{4, c.cow ? 3 : 12};
        Entity& prey = c.cow ? add_animal<Cow>(tile, c.health) : add_animal<Pig>(tile, c.health);
        const entity_id prey_id = prey.id;
        AttackNode node;
        Elf& elf = hunter(tile - world_tile{1, 0}, prey);
        const Run outcome = run(elf, &node, 2000);
        EXPECT_EQ(outcome.result, BehaviourReturnType::SUCCESS);
        EXPECT_NEAR(static_cast<double>(outcome.ticks), 4 * 240.0, 2.0);
        EXPECT_EQ(get_entity(prey_id), nullptr);
        EXPECT_EQ(elf.state, ELF_STATE::HUNTING);
        EXPECT_EQ(item_amount(owner, ITEM_TYPE::RAWMEAT, owner_kind_mask(OWNER_KIND::CHUNK_GROUP),
                              ITEM_RESERVATION_FILTER::ANY),
                  c.cow ? c.meat : 3 + c.meat);  // the cow's meat still lies there
        const auto changes = take_changes();
        const auto destroyed = change_of(changes, CommittedWorldObjectKind::ENTITY, prey_id.value);
        ASSERT_TRUE(destroyed);
        EXPECT_EQ(destroyed->operation, CommittedWorldOperation::DESTROY);
        int events = 0;
        for (const CommittedWorldChange& change : changes) {
            events += change.kind == CommittedWorldObjectKind::ECONOMIC_PRODUCTION;
        }
        EXPECT_EQ(events, 1);
        elf.taskid = task_id{};
    }
}

TEST_F(AttackNodeTest, ReachEndsAtFortyUnits) {
    Entity& prey = add_animal<Cow>({8, 8}, 100);
    Elf& elf = hunter({6, 8}, prey);
    elf.p = prey.p - vec2{40.0f, 0.0f};
    EXPECT_EQ(update_node(elf, &attack, step), BehaviourReturnType::RUNNING);
    EXPECT_FALSE(attack.hascalculatedpath);  // struck, did not chase
    EXPECT_GT(attack.attack_timer, 0.0f);

    elf.p = prey.p - vec2{40.01f, 0.0f};
    EXPECT_EQ(update_node(elf, &attack, step), BehaviourReturnType::RUNNING);
    EXPECT_TRUE(attack.hascalculatedpath);
    EXPECT_EQ(attack.attack_timer, 0.0f);  // out of reach resets the strike
    EXPECT_EQ(attack.repath_timer, 0.5f);
    EXPECT_EQ(attack.last_target_tile, (world_tile{8, 8}));
}

TEST_F(AttackNodeTest, TheChaseSearchesAgainOnlyWhenDue) {
    Entity& prey = add_animal<Cow>({20, 8}, 100);
    Elf& elf = hunter({4, 8}, prey);
    ASSERT_EQ(update_node(elf, &attack, step), BehaviourReturnType::RUNNING);
    EXPECT_EQ(attack.repath_timer, 0.5f);
    update_node(elf, &attack, step);
    EXPECT_LT(attack.repath_timer, 0.5f);  // same tile: no search
    prey.p = tile_to_world_center({21, 8});
    update_node(elf, &attack, step);
    EXPECT_EQ(attack.repath_timer, 0.5f);  // moved: searched at once
    EXPECT_EQ(attack.last_target_tile, (world_tile{21, 8}));
}

TEST_F(AttackNodeTest, AnAnimalThatCannotBeHuntedEndsTheAttack) {
    Entity& prey = add_animal<Cow>({8, 8}, 100);
    Elf& elf = hunter({7, 8}, prey);
    prey.owner_id = owner;
    EXPECT_EQ(update_node(elf, &attack, step), BehaviourReturnType::FAILURE);
    prey.owner_id = player_id{};
    prey.health = 0;
    EXPECT_EQ(update_node(elf, &attack, step), BehaviourReturnType::FAILURE);
    EXPECT_FALSE(entity_is_huntable(&elf));
    EXPECT_FALSE(entity_is_huntable(nullptr));
}

// An animal that another group steps is read from the copy taken before the window, never live.
TEST_F(AttackNodeTest, AnAnimalOfAnotherGroupIsChasedByItsCopy) {
    Entity& prey = add_animal<Cow>({10, 3}, 100);
    const entity_id prey_id = prey.id;
    Elf& elf = hunter({3, 3}, prey);
    ChunkGroup& home = *get_chunk_group(world_tile{10, 3});
    ChunkGroup& other = tilemap.groups[home.id.value % chunk_group_count];
    snapshot_hunt_targets();
    ASSERT_NE(find_hunt_target_copy(prey_id), nullptr);
    register_entity_in_group(prey_id, &other);

    prey.p = tile_to_world_center({20, 3});  // its own thread moved it meanwhile
    prey.health = 0;
    EXPECT_EQ(update_node(elf, &attack, step), BehaviourReturnType::RUNNING);
    EXPECT_EQ(attack.last_target_tile, (world_tile{10, 3}));

    reset_hunt_targets();  // no copy: the live record, which can no longer be hunted
    EXPECT_EQ(update_node(elf, &attack, step), BehaviourReturnType::FAILURE);
    register_entity_in_group(prey_id, &home);
}

}  // namespace
