// The storage ports: pools and owners' pools, entity and task lookups, carried stacks following
// their entity, amounts, and the transactional transfer with its refusals and its undo.
#include <gtest/gtest.h>

#include "game/entity/cow.h"
#include "game/entity/entity_storage.h"
#include "game/entity/pig.h"
#include "game/item/item_count.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/host_lifecycle.h"
#include "game/simulation/item_storage_port.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_manager.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/item_world.h"

namespace {

struct StoragePortTest : ItemWorldFixture {
    void TearDown() override {
        reset_authoritative_host();
        deinit_authoritative_players();
        ItemWorldFixture::TearDown();
    }

    item_id spawn(world_tile tile, ITEM_TYPE kind, s64 count, player_id owner) {
        group_of(chunk_key_of_tile(tile));
        const ItemSpawnResult result = spawn_item_in_world(kind, tile, count, owner);
        EXPECT_TRUE(result.ok);
        return result.id;
    }
    item_id spawn_log(world_tile tile, player_id owner = player_id{1}) { return spawn(tile, ITEM_TYPE::LOG, 2, owner); }

    template <class Kind>
    Kind& add_animal(world_tile tile) {
        ChunkGroup& group = group_of(chunk_key_of_tile(tile));
        Kind animal;
        animal.id = allocate_entity_id(ids);
        animal.p = tile_to_world_center(tile);
        const entity_id id = animal.id;
        entity_storage_add(*group.entities, animal);
        register_entity_in_group(id, &group);
        return static_cast<Kind&>(*find_entity_in_storage_by_id(*group.entities, id));
    }
};

TEST_F(StoragePortTest, PoolsAndOwnersPoolsComeFromActiveGroups) {
    ChunkGroup& group = group_of({0, 0});
    EXPECT_EQ(get_item_pool_for_target(group.id), group.item_pool.get());
    EXPECT_EQ(get_item_pool_for_target(chunk_group_id{8}), nullptr);  // never activated
    EXPECT_EQ(get_item_pool_for_target(chunk_group_id{0}), nullptr);
    EXPECT_EQ(resolve_item_slot_storage_for_target(chunk_group_item_owner(chunk_group_id{8})), nullptr);

    EXPECT_EQ(item_pool_id_for_owner_for_target({OWNER_KIND::CHUNK_GROUP, 9}, {}), chunk_group_id{9});
    EXPECT_EQ(item_pool_id_for_owner_for_target(entity_item_owner(entity_id{77}), {}), std::nullopt);
    const Elf& elf = add_elf({4, 4});
    EXPECT_EQ(item_pool_id_for_owner_for_target(entity_item_owner(elf.id), {}), group.id);
    EXPECT_EQ(item_pool_id_for_owner_for_target(stockpile_item_owner(stockpile_id{1}), {5, 5}), group.id);
    EXPECT_EQ(item_pool_id_for_owner_for_target(stockpile_item_owner(stockpile_id{1}), {900, 5}), std::nullopt);
    EXPECT_EQ(item_pool_id_for_owner_for_target({OWNER_KIND::NONE, 1}, {5, 5}), std::nullopt);
    EXPECT_EQ(item_pool_id_for_owner_for_target(workshop_item_owner(block_id{3}), {5, 5}), std::nullopt);
}

TEST_F(StoragePortTest, EntityLookupsFilterByKindStateAndActiveGroup) {
    const Elf& elf = add_elf({1, 1});
    const Cow& cow = add_animal<Cow>({2, 2});
    Pig& pig = add_animal<Pig>({3, 3});
    pig.lifecycle_state = ENTITY_STATE::DESTROYED;

    EXPECT_EQ(get_elf(elf.id), &elf);
    EXPECT_EQ(get_entity(cow.id), &cow);
    EXPECT_EQ(get_elf(cow.id), nullptr);
    EXPECT_EQ(get_elf_raw(cow.id), nullptr);
    EXPECT_EQ(get_entity_raw(pig.id), &pig);
    EXPECT_EQ(get_entity(pig.id), nullptr);
    EXPECT_EQ(get_entity_raw(entity_id{999}), nullptr);

    tilemap.entity_groups.insert_or_assign(elf.id, chunk_group_id{8});  // a group that is not active
    EXPECT_EQ(get_entity_raw(elf.id), nullptr);
    EXPECT_EQ(get_elf_raw(elf.id), nullptr);
}

TEST_F(StoragePortTest, TasksAreFoundInTheirOwnersStorage) {
    Player without = player_defaults();
    without.id = player_id{1};
    add_player(std::move(without));
    Player with = player_defaults();
    with.id = player_id{2};
    with.task_manager = std::make_unique<TaskManager>();
    with.task_manager->tasks = std::make_unique<TaskStorage>();
    WalkTask walk;
    walk.id = task_id{40};
    task_storage_add(*with.task_manager->tasks, walk);
    add_player(std::move(with));

    ASSERT_NE(get_task(task_id{40}), nullptr);
    EXPECT_EQ(get_task(task_id{40})->task_type, TASK_TYPE::WALKTASK);
    EXPECT_EQ(get_task(task_id{41}), nullptr);
}

TEST_F(StoragePortTest, CarriedStacksFollowTheirEntityWhenItsUpdateIsRecorded) {
    Elf& elf = add_elf({1, 1});
    const item_id a = spawn_log({1, 1}), b = spawn({1, 1}, ITEM_TYPE::BERRY, 1, player_id{1});
    ASSERT_TRUE(transfer_item_between_owners(a, entity_item_owner(elf.id), std::nullopt));
    ASSERT_TRUE(transfer_item_between_owners(b, entity_item_owner(elf.id), std::nullopt));
    ItemSlot empty;
    empty.owner = entity_item_owner(elf.id);
    empty.pos = {1, 1};
    elf.item_slots.slots.push_back(empty);
    const u64 revision_a = get_item(a)->revision, revision_b = get_item(b)->revision;

    EXPECT_TRUE(record_entity_committed_change(&elf, CommittedWorldOperation::DESTROY));
    EXPECT_EQ(get_item_pos(a), (world_tile{1, 1}));  // same tile: nothing to move

    elf.p = tile_to_world_center({6, 2});
    EXPECT_TRUE(record_entity_committed_change(&elf, CommittedWorldOperation::DESTROY));
    EXPECT_EQ(get_item(a)->revision, revision_a);  // a destroy moves nothing

    EXPECT_EQ(synchronize_authoritative_entity_item_positions(&elf), 2);
    EXPECT_EQ(get_item(a)->revision, revision_a + 1);
    EXPECT_EQ(get_item(b)->revision, revision_b + 1);
    for (const ItemSlot& slot : elf.item_slots.slots) EXPECT_EQ(slot.pos, (world_tile{6, 2}));
    EXPECT_EQ(synchronize_authoritative_entity_item_positions(&elf), 0);
    EXPECT_EQ(synchronize_authoritative_entity_item_positions(nullptr), 0);
    EXPECT_TRUE(all_item_pools_valid());
}

TEST_F(StoragePortTest, AmountsCountLiveStacksOfActiveGroupsByOwner) {
    spawn_log({1, 1}, player_id{1});
    spawn_log({70, 70}, player_id{2});  // another group
    const u8 ground = owner_kind_mask(OWNER_KIND::CHUNK_GROUP);
    EXPECT_EQ(item_amount_all_owners_for_target(ITEM_TYPE::LOG, ground, ITEM_RESERVATION_FILTER::ANY), 4);
    EXPECT_EQ(item_amount_for_target(player_id{2}, ITEM_TYPE::LOG, ground, ITEM_RESERVATION_FILTER::ANY), 2);
    EXPECT_EQ(item_amount_for_target(player_id{2}, ITEM_TYPE::LOG, owner_kind_mask(OWNER_KIND::ENTITY),
                                     ITEM_RESERVATION_FILTER::ANY),
              0);
}

TEST_F(StoragePortTest, ATransferIntoAStockpileTileWithoutASlotMovesNothing) {
    const item_id log = spawn_log({1, 1});
    const Stockpile& stockpile = add_stockpile({4, 4}, {6, 6});
    const ItemSlot before = *get_item_slot_raw(log);
    EXPECT_FALSE(transfer_item_between_owners_for_target(log, stockpile_item_owner(stockpile.id), world_tile{9, 9}));
    EXPECT_FALSE(
        transfer_item_between_owners_for_target(log, stockpile_item_owner(stockpile_id{99}), world_tile{4, 4}));
    EXPECT_EQ(get_item_slot_raw(log)->owner, before.owner);
    EXPECT_EQ(get_item_pos(log), (world_tile{1, 1}));
}

bool refuse_publication(ItemStack&) {
    return false;
}

TEST_F(StoragePortTest, AFailedPublicationPutsTheStackBackAsItWas) {
    const item_id log = spawn_log({1, 1});
    Stockpile& stockpile = add_stockpile({4, 4}, {6, 6});
    stockpile.item_slots.slots[0].state = ITEM_SLOT_STATE::RESERVED;  // a haul is bringing it
    const ItemSlot before = *get_item_slot_raw(log);
    const u64 revision = get_item(log)->revision;
    const u64 stockpile_revision = stockpile.revision;

    EXPECT_FALSE(transfer_item_between_owners_transactional(log, stockpile_item_owner(stockpile.id), world_tile{4, 4},
                                                            refuse_publication));
    const ItemSlot& after = *get_item_slot_raw(log);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.pos, before.pos);
    EXPECT_EQ(after.index, before.index);
    EXPECT_EQ(after.state, before.state);
    EXPECT_EQ(get_item(log)->revision, revision);
    EXPECT_EQ(stockpile.item_slots.slots[0].state, ITEM_SLOT_STATE::RESERVED);
    EXPECT_EQ(stockpile.revision, stockpile_revision);
    EXPECT_TRUE(all_item_pools_valid());
    EXPECT_FALSE(transfer_item_between_owners_transactional(log, ground_of({1, 1}), std::nullopt, nullptr));
}

TEST_F(StoragePortTest, ATransferWithinOneStockpilePublishesItOnce) {
    const item_id log = spawn_log({1, 1});
    Stockpile& stockpile = add_stockpile({4, 4}, {6, 6});
    const ItemOwner owner = stockpile_item_owner(stockpile.id);
    ASSERT_TRUE(transfer_item_between_owners_for_target(log, owner, world_tile{4, 4}));
    const u64 revision = stockpile.revision;
    ASSERT_TRUE(transfer_item_between_owners_for_target(log, owner, world_tile{5, 5}));
    EXPECT_EQ(stockpile.revision, revision + 1);
    EXPECT_EQ(get_item_pos(log), (world_tile{5, 5}));

    // One entry per object: the stack's MOVE and the stockpile's UPDATE after its CREATE.
    ChunkGroup& group = group_of({0, 0});
    s64 stack_entries = 0;
    for (const CommittedWorldChange& entry : group.committed_changes->changes) {
        if (entry.kind == CommittedWorldObjectKind::ITEM && entry.id == log.value) {
            ++stack_entries;
            EXPECT_EQ(entry.operation, CommittedWorldOperation::MOVE);
            EXPECT_EQ(entry.revision, get_item(log)->revision);
        }
    }
    EXPECT_EQ(stack_entries, 1);
    EXPECT_TRUE(all_item_pools_valid());
}

}  // namespace
