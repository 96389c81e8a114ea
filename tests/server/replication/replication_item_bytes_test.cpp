// The item layouts that clients decode from replication messages, byte for byte, where an item is
// more than its record: the stockpile written by hand, the order with its kind in front, and the
// destroys that carry an id alone.
#include <gtest/gtest.h>

#include "engine/packet/packet.h"
#include "game/entity/cow.h"
#include "game/exchange/bid_order.h"
#include "game/item/item_slot.h"
#include "game/production/stockpile.h"
#include "game/task/walk_task.h"
#include "support/wire_bytes.h"
#include "targets/server/adapters/replication/replication_items.h"

namespace {

TEST(ReplicationItemBytes, StockpileIsItsTypeIdOwnerCornersFillCapacityAndCountedSlots) {
    Stockpile stockpile;
    stockpile.id = stockpile_id{0x51};
    stockpile.owner_id = player_id{3};
    stockpile.start = {-2, 4};
    stockpile.end = {0, 5};
    stockpile.current = 1;
    stockpile.capacity = 2;
    stockpile.revision = 9;  // stays on the server
    stockpile.item_slots.slots.resize(2);
    stockpile.item_slots.slots[1].owner = {OWNER_KIND::STOCKPILE, 0x51};
    stockpile.item_slots.slots[1].pos = {-1, 4};
    stockpile.item_slots.slots[1].index = 1;
    stockpile.item_slots.slots[1].stack_id = item_id{0x77};
    stockpile.item_slots.slots[1].state = ITEM_SLOT_STATE::OCCUPIED;

    WireBytes expected;
    expected.put<u8>(8).put<u64>(0x51).put<u64>(3).put<s64>(-2).put<s64>(4).put<s64>(0).put<s64>(5);
    expected.put<s64>(1).put<s64>(2).put<s64>(2);
    expected.put<u8>(0).put<u64>(0).put<s64>(0).put<s64>(0).put<s64>(0).put<u64>(0).put<u8>(0);
    expected.put<u8>(4).put<u64>(0x51).put<s64>(-1).put<s64>(4).put<s64>(1).put<u64>(0x77).put<u8>(4);
    Packet packet;
    write_stockpile_item(packet, stockpile);
    EXPECT_EQ(bytes_of(packet), expected.data);
}

TEST(ReplicationItemBytes, KindBytesAndIdAloneDestroys) {
    BidOrder bid;
    bid.id = bid_order_id{6};
    Packet order;
    ASSERT_TRUE(write_order_item(order, bid));
    ASSERT_EQ(bytes_of(order).size(), 52u);  // the kind, then the 51-byte record
    EXPECT_EQ(bytes_of(order)[0], 2);
    EXPECT_EQ(bytes_of(order)[1], 6);  // the record's own object type
    EXPECT_EQ(bytes_of(order)[2], 2);

    Cow cow;
    cow.id = entity_id{0x0102};
    WalkTask walk;
    walk.id = task_id{0x0304};
    for (REPLICATION_TYPE type : {REPLICATION_TYPE::UPSERT, REPLICATION_TYPE::DESTROY}) {
        Packet entity;
        Packet task;
        ASSERT_TRUE(write_entity_item(entity, cow, type));
        ASSERT_TRUE(write_task_item(task, walk, type));
        if (type == REPLICATION_TYPE::DESTROY) {
            EXPECT_EQ(bytes_of(entity), WireBytes().put<u64>(0x0102).data);
            EXPECT_EQ(bytes_of(task), WireBytes().put<u64>(0x0304).data);
        } else {
            EXPECT_EQ(bytes_of(entity).size(), 65u);  // the kind, then the 64-byte record
            EXPECT_EQ(bytes_of(task).size(), 60u);    // the kind, then the 59-byte record
        }
    }
}

}  // namespace
