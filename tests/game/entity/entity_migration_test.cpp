#include "game/entity/entity_migration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/entity/entity_removal.h"
#include "game/entity/entity_spawn.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "game/item/item_stack.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/log_capture.h"
#include "support/world_fixture.h"

namespace {

// Two chunks far enough apart to fall into two groups.
struct EntityMove_Test : WorldFixture {
    ChunkGroup* source = nullptr;
    ChunkGroup* target = nullptr;
    const world_pos in_source{100.0f, 100.0f};
    const world_pos in_target{4.0f * 1024.0f + 100.0f, 100.0f};

    void SetUp() override {
        WorldFixture::SetUp();
        source = ready_chunk({0, 0}).group;
        target = ready_chunk({4, 0}).group;
        ASSERT_NE(source, target);
    }

    Elf& elf_with_goods(const std::vector<ITEM_TYPE>& kinds) {
        const EntitySpawnResult spawned = spawn_entity<Elf>(player_id{1}, in_source);
        EXPECT_TRUE(spawned.ok);
        for (ITEM_TYPE kind : kinds) {
            ItemStack stack = create_item_stack(kind, 3, item_id{}, player_id{1});
            EXPECT_TRUE(
                attach_item_stack_mutation(&stack, entity_item_owner(spawned.id), world_to_tile(in_source), 0).ok);
        }
        return static_cast<Elf&>(*find_entity_in_storage_by_id(*source->entities, spawned.id));
    }

    static std::vector<item_id> held(const Entity& entity) {
        std::vector<item_id> ids;
        for (const ItemSlot& slot : entity.item_slots.slots) ids.push_back(slot.stack_id);
        return ids;
    }

    static void expect_in_pool(const std::vector<item_id>& stacks, const ChunkGroup* group, const Entity& owner) {
        for (item_id id : stacks) {
            ASSERT_TRUE(get_item_locator(id).has_value()) << id.value;
            EXPECT_EQ(get_item_locator(id)->pool_id, group->id) << id.value;
            EXPECT_EQ(get_item_owner(id), entity_item_owner(owner.id)) << id.value;
        }
    }
};

TEST_F(EntityMove_Test, ACrosserMovesWithItsStacksIntoTheGroupOfItsChunk) {
    Elf& elf = elf_with_goods({ITEM_TYPE::LOG, ITEM_TYPE::AXE, ITEM_TYPE::BERRY});
    const entity_id id = elf.id;
    const std::vector<item_id> stacks = held(elf);
    ASSERT_EQ(stacks.size(), 3u);
    elf.p = in_target;
    elf.path = {{130, 3}, {129, 3}};
    ASSERT_TRUE(spawn_cow(player_id{}, in_target).ok);  // already home: stays
    const EntitySpawnResult stay = spawn_cow(player_id{}, {200.0f, 200.0f});

    migrate_entities_out(*source);

    EXPECT_EQ(source->entities->count, 1);
    EXPECT_NE(find_entity_in_storage_by_id(*source->entities, stay.id), nullptr);
    EXPECT_EQ(target->entities->count, 2);
    const Elf* moved = static_cast<const Elf*>(find_entity_in_storage_by_id(*target->entities, id));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->path.size(), 2u);
    EXPECT_EQ(held(*moved), stacks);
    EXPECT_EQ(tilemap.entity_groups.at(id), target->id);
    expect_in_pool(stacks, target, *moved);
    EXPECT_TRUE(validate_item_pool(source->id));
    EXPECT_TRUE(validate_item_pool(target->id));
}

// A live entity with the same id in the target keeps the crosser home, and its goods with it.
TEST_F(EntityMove_Test, ARefusedMoveLeavesTheEntityAndItsStacksInTheOldGroup) {
    Elf& elf = elf_with_goods({ITEM_TYPE::LOG, ITEM_TYPE::AXE});
    const entity_id id = elf.id;
    const std::vector<item_id> stacks = held(elf);
    Pig holder;
    init(holder, id, player_id{}, {4.0f * 1024.0f + 300.0f, 50.0f});
    entity_storage_add(*target->entities, holder);
    elf.p = in_target;

    LogCapture log;
    migrate_entities_out(*source);

    const std::string expected = "[Warning] [Content] entity.migrate duplicate id=" + std::to_string(id.value) +
                                 " type=Elf source_group=1 target_group=2 source_p=(4196, 100) target_p=(4396, 50); "
                                 "keeping source";
    bool warned = false;
    for (const std::string& line : log.lines()) warned = warned || line.find(expected) != std::string::npos;
    EXPECT_TRUE(warned);
    EXPECT_EQ(source->entities->count, 1);
    EXPECT_EQ(target->entities->count, 1);
    EXPECT_EQ(tilemap.entity_groups.at(id), source->id);
    expect_in_pool(stacks, source, elf);
    EXPECT_TRUE(validate_item_pool(source->id));
    EXPECT_TRUE(validate_item_pool(target->id));

    // Once the holder is destroyed, the crosser moves in beside it.
    find_entity_in_storage_by_id(*target->entities, id)->lifecycle_state = ENTITY_STATE::DESTROYED;
    migrate_entities_out(*source);
    EXPECT_EQ(source->entities->count, 0);
    EXPECT_EQ(target->entities->count, 2);
}

TEST_F(EntityMove_Test, DestroyedEntitiesAndEmptySlotsStay) {
    const EntitySpawnResult dead = spawn_cow(player_id{}, in_source);
    const EntitySpawnResult empty_slot = spawn_pig(player_id{}, in_source);
    Entity* cow = find_entity_in_storage_by_id(*source->entities, dead.id);
    cow->lifecycle_state = ENTITY_STATE::DESTROYED;
    cow->p = in_target;
    Entity* pig = find_entity_in_storage_by_id(*source->entities, empty_slot.id);
    pig->item_slots.slots.push_back(ItemSlot{});
    pig->p = in_target;
    migrate_entities_out(*source);
    EXPECT_EQ(source->entities->count, 2);
    EXPECT_EQ(target->entities->count, 0);
}

// A starved worker still holds its axe: the axe goes onto the ground under it before the record
// leaves, so the pool stays valid; a destroyed stack goes along unpublished.
TEST_F(EntityMove_Test, RemovalDropsTheStacksTheEntityStillHolds) {
    Elf& elf = elf_with_goods({ITEM_TYPE::AXE, ITEM_TYPE::BERRY});
    const entity_id id = elf.id;
    const std::vector<item_id> stacks = held(elf);
    set_item_state(*get_item_raw(stacks[1]), ITEM_STATE::DESTROYED);
    elf.lifecycle_state = ENTITY_STATE::DESTROYED;
    elf.p = {150.0f, 170.0f};

    ASSERT_TRUE(remove_entity_from_group(*source, id));

    EXPECT_EQ(source->entities->count, 0);
    EXPECT_FALSE(tilemap.entity_groups.contains(id));
    for (item_id stack : stacks) {
        EXPECT_EQ(get_item_owner(stack), chunk_group_item_owner(source->id)) << stack.value;
        EXPECT_EQ(get_item_pos_raw(stack), (world_tile{4, 5})) << stack.value;
    }
    EXPECT_FALSE(has_item_state(*get_item_raw(stacks[0]), ITEM_STATE::DESTROYED));
    EXPECT_TRUE(validate_item_pool(source->id));
    EXPECT_FALSE(remove_entity_from_group(*source, id));
}

// A live entity attached since with the id of a destroyed one is not the one removed.
TEST_F(EntityMove_Test, RemovalTakesTheDestroyedRecordOfAnId) {
    const EntitySpawnResult pig = spawn_pig(player_id{}, in_source);
    find_entity_in_storage_by_id(*source->entities, pig.id)->lifecycle_state = ENTITY_STATE::DESTROYED;
    Cow newcomer;
    init(newcomer, pig.id, player_id{}, in_source);
    ASSERT_TRUE(attach_entity_to_group(source, newcomer).ok);

    ASSERT_TRUE(remove_entity_from_group(*source, pig.id));
    EXPECT_EQ(source->entities->count, 1);
    EXPECT_EQ(find_entity_in_storage_by_id(*source->entities, pig.id)->entity_type, ENTITY_TYPE::COW);
    EXPECT_EQ(tilemap.entity_groups.at(pig.id), source->id);
}

}  // namespace
