#include <gtest/gtest.h>

#include <vector>

#include "game/entity/entity_storage.h"
#include "game/exchange/order_storage.h"
#include "game/task/task_storage.h"

namespace {

template <class K>
K with_id(u64 id) {
    K record;
    record.id = decltype(record.id){id};
    return record;
}

TEST(EntityStorage, AddFindRemoveAndCount) {
    EntityStorage storage;
    entity_storage_add(storage, with_id<Cow>(7));
    entity_storage_add(storage, with_id<Elf>(8));
    EXPECT_EQ(storage.count, 2);
    ASSERT_NE(find_entity_in_storage_by_id(storage, entity_id{8}), nullptr);
    EXPECT_EQ(find_entity_in_storage_by_id(storage, entity_id{8})->entity_type, ENTITY_TYPE::ELF);

    EXPECT_TRUE(remove_entity_from_storage(storage, entity_id{7}));
    EXPECT_FALSE(remove_entity_from_storage(storage, entity_id{7}));
    EXPECT_FALSE(remove_entity_from_storage(storage, entity_id{99}));
    EXPECT_EQ(storage.count, 1);
    EXPECT_EQ(find_entity_in_storage_by_id(storage, entity_id{7}), nullptr);
}

TEST(EntityStorage, RecordsKeepTheirAddressesAcrossBucketsAndRemovals) {
    EntityStorage storage;
    std::vector<const Entity*> addresses;
    for (u64 id = 1; id <= 41; ++id) {
        entity_storage_add(storage, with_id<Pig>(id));
        addresses.push_back(find_entity_in_storage_by_id(storage, entity_id{id}));
    }
    EXPECT_EQ(stored_pigs(storage).bucket_count(), 3u);
    EXPECT_TRUE(remove_entity_from_storage(storage, entity_id{5}));
    for (u64 id = 1; id <= 41; ++id) {
        if (id == 5) continue;
        EXPECT_EQ(find_entity_in_storage_by_id(storage, entity_id{id}), addresses[id - 1]) << id;
    }
    // The freed slot is taken again before a fourth bucket opens.
    entity_storage_add(storage, with_id<Pig>(100));
    EXPECT_EQ(find_entity_in_storage_by_id(storage, entity_id{100}), addresses[4]);
    EXPECT_EQ(stored_pigs(storage).bucket_count(), 3u);
}

// Ids may repeat; every answer is the first record in walk order (kinds in order, then slots), as a
// scan would give, also after the first one leaves.
TEST(EntityStorage, RepeatedIdsAnswerInWalkOrder) {
    EntityStorage storage;
    entity_storage_add(storage, with_id<Pig>(3));
    entity_storage_add(storage, with_id<Cow>(3));
    entity_storage_add(storage, with_id<Cow>(4));
    EXPECT_EQ(find_entity_in_storage_by_id(storage, entity_id{3})->entity_type, ENTITY_TYPE::COW);
    EXPECT_TRUE(remove_entity_from_storage(storage, entity_id{3}));
    EXPECT_EQ(find_entity_in_storage_by_id(storage, entity_id{3})->entity_type, ENTITY_TYPE::PIG);

    EXPECT_TRUE(remove_entity_from_storage(storage, entity_id{3}));
    EXPECT_EQ(storage.count, 1);
}

TEST(EntityStorage, ALaterAddIntoAnEarlierSlotAnswersFirst) {
    EntityStorage storage;
    entity_storage_add(storage, with_id<Cow>(1));
    Cow later = with_id<Cow>(3);
    later.health = 10;
    entity_storage_add(storage, later);
    EXPECT_TRUE(remove_entity_from_storage(storage, entity_id{1}));
    Cow early = with_id<Cow>(3);
    early.health = 55;
    entity_storage_add(storage, early);  // takes the freed first slot
    EXPECT_EQ(find_entity_in_storage_by_id(storage, entity_id{3})->health, 55);
    EXPECT_TRUE(remove_entity_from_storage(storage, entity_id{3}));
    EXPECT_EQ(find_entity_in_storage_by_id(storage, entity_id{3})->health, 10);
}

TEST(EntityStorage, ChangingAStoredIdKeepsTheIndexTrue) {
    EntityStorage storage;
    entity_storage_add(storage, with_id<Cow>(0));
    entity_storage_add(storage, with_id<Pig>(0));
    Entity* pig = stored_pigs(storage).get(BucketSlot{0, 0});
    change_stored_entity_id(storage, *pig, entity_id{9});
    EXPECT_EQ(find_entity_in_storage_by_id(storage, entity_id{9}), pig);
    EXPECT_EQ(find_entity_in_storage_by_id(storage, entity_id{0})->entity_type, ENTITY_TYPE::COW);
    EXPECT_TRUE(remove_entity_from_storage(storage, entity_id{9}));
    EXPECT_TRUE(remove_entity_from_storage(storage, entity_id{0}));
    EXPECT_EQ(storage.count, 0);
}

TEST(EntityStorage, ResetEmptiesAndStaysUsable) {
    EntityStorage storage;
    reset_entity_storage(storage);
    EXPECT_EQ(storage.count, 0);
    entity_storage_add(storage, with_id<Cow>(1));
    reset_entity_storage(storage);
    EXPECT_EQ(storage.count, 0);
    EXPECT_FALSE(remove_entity_from_storage(storage, entity_id{1}));
    entity_storage_add(storage, with_id<Cow>(1));
    EXPECT_NE(find_entity_in_storage_by_id(storage, entity_id{1}), nullptr);
}

TEST(TaskStorage, AnyKindIsFoundAndRemovedByIdAlone) {
    TaskStorage storage;
    task_storage_add(storage, with_id<BuildTask>(1));
    task_storage_add(storage, with_id<SleepTask>(2));
    task_storage_add(storage, with_id<WalkTask>(3));
    ASSERT_NE(find_task_in_storage_by_id(storage, task_id{2}), nullptr);
    EXPECT_EQ(find_task_in_storage_by_id(storage, task_id{2})->task_type, TASK_TYPE::SLEEPTASK);
    EXPECT_TRUE(remove_task_from_storage(storage, task_id{2}));
    EXPECT_FALSE(remove_task_from_storage(storage, task_id{2}));
    EXPECT_EQ(storage.count, 2);
    reset_task_storage(storage);
    EXPECT_EQ(storage.count, 0);
    EXPECT_EQ(find_task_in_storage_by_id(storage, task_id{1}), nullptr);
}

TEST(OrderStorage, ResetEmpties) {
    OrderStorage storage;
    storage._askorder.add(AskOrder{});
    storage.count = 1;
    reset_order_storage(storage);
    EXPECT_EQ(storage.count, 0);
    EXPECT_TRUE(storage._askorder.empty());
}

}  // namespace
