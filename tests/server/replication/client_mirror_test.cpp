// The mirror that system tests keep from replication messages, fed with items as the server writes
// them: several items to a message, an UPDATE of an unknown id creating it, a DESTROY of an unknown
// id ignored, destroys by id alone, and a cut item reported instead of guessed at.
#include <gtest/gtest.h>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "game/block/tree.h"
#include "game/block/wall.h"
#include "game/entity/cow.h"
#include "game/item/item_slot.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "support/client_mirror.h"
#include "support/wire_bytes.h"
#include "targets/server/adapters/replication/replication_items.h"

namespace {

Tree tree_at(u64 id, world_tile pos) {
    Tree tree;
    tree.id = block_id{id};
    tree.pos = pos;
    return tree;
}

std::vector<u8> blocks_message(REPLICATION_TYPE type, std::initializer_list<Tree> trees) {
    Packet packet;
    packet_begin_replication(packet, type, OBJECT_TYPE::BLOCK);
    for (const Tree& tree : trees) EXPECT_TRUE(write_block_item(packet, tree));
    return bytes_of(packet);
}

TEST(ClientMirror, KeepsTheLatestItemOfEachObjectAndWhereItStands) {
    ClientMirror mirror;
    EXPECT_TRUE(apply_replication_message(
        mirror, blocks_message(REPLICATION_TYPE::UPSERT, {tree_at(1, {3, 4}), tree_at(2, {40, -1})})));
    ASSERT_EQ(mirror.objects.size(), 2u);
    EXPECT_EQ(mirror.objects.at({OBJECT_TYPE::BLOCK, 0, 2}).chunk, (chunk_key{1, -1}));

    // An update of an unknown id creates it; an update replaces the bytes.
    Tree grown = tree_at(2, {40, -1});
    grown.material = 3;
    apply_replication_message(mirror, blocks_message(REPLICATION_TYPE::UPDATE, {grown, tree_at(7, {0, 0})}));
    EXPECT_EQ(mirror.objects.size(), 3u);
    Packet alone;
    write_block_item(alone, grown);
    EXPECT_EQ(mirror.objects.at({OBJECT_TYPE::BLOCK, 0, 2}).bytes, bytes_of(alone));

    // A destroy of an unknown id changes nothing; a known one goes.
    apply_replication_message(mirror,
                              blocks_message(REPLICATION_TYPE::DESTROY, {tree_at(9, {0, 0}), tree_at(1, {3, 4})}));
    EXPECT_EQ(mirror.objects.size(), 2u);
    EXPECT_FALSE(mirror.objects.contains({OBJECT_TYPE::BLOCK, 0, 1}));
    EXPECT_EQ(mirror.first_fault, "");
    EXPECT_EQ(mirror.items_applied, 6);
}

TEST(ClientMirror, ReadsEveryObjectTypeAndDestroysByIdAlone) {
    ClientMirror mirror;
    Cow cow;
    cow.id = entity_id{5};
    cow.p = {64.0f * 32.0f, 1.0f};
    Packet entities;
    packet_begin_replication(entities, REPLICATION_TYPE::UPSERT, OBJECT_TYPE::ENTITY);
    write_entity_item(entities, cow, REPLICATION_TYPE::UPSERT);
    apply_replication_message(mirror, bytes_of(entities));
    EXPECT_EQ(mirror.objects.at({OBJECT_TYPE::ENTITY, 0, 5}).chunk, (chunk_key{2, 0}));

    ItemStack stack;
    stack.id = item_id{8};
    ItemSlot slot;
    slot.pos = {-1, 33};
    Stockpile stockpile;
    stockpile.id = stockpile_id{4};
    stockpile.item_slots.slots.resize(2);
    Packet stacks;
    packet_begin_replication(stacks, REPLICATION_TYPE::UPSERT, OBJECT_TYPE::ITEMSTACK);
    write_item_stack_item(stacks, stack, slot);
    Packet stockpiles;
    packet_begin_replication(stockpiles, REPLICATION_TYPE::UPDATE, OBJECT_TYPE::STOCKPILE);
    write_stockpile_item(stockpiles, stockpile);
    apply_replication_message(mirror, bytes_of(stacks));
    apply_replication_message(mirror, bytes_of(stockpiles));
    EXPECT_EQ(mirror.objects.at({OBJECT_TYPE::ITEMSTACK, 0, 8}).chunk, (chunk_key{-1, 1}));
    EXPECT_TRUE(mirror.objects.contains({OBJECT_TYPE::STOCKPILE, 0, 4}));

    Packet destroy;
    packet_begin_replication(destroy, REPLICATION_TYPE::DESTROY, OBJECT_TYPE::ENTITY);
    write_entity_item(destroy, cow, REPLICATION_TYPE::DESTROY);
    apply_replication_message(mirror, bytes_of(destroy));
    EXPECT_FALSE(mirror.objects.contains({OBJECT_TYPE::ENTITY, 0, 5}));
    EXPECT_EQ(mirror.first_fault, "");
}

TEST(ClientMirror, NotesAnItemCutShortAndPassesOverOtherMessages) {
    ClientMirror mirror;
    std::vector<u8> message = blocks_message(REPLICATION_TYPE::UPSERT, {tree_at(1, {0, 0}), tree_at(2, {1, 0})});
    message.pop_back();
    apply_replication_message(mirror, message);
    EXPECT_EQ(mirror.objects.size(), 1u);
    EXPECT_NE(mirror.first_fault, "");
    EXPECT_FALSE(apply_replication_message(mirror, std::vector<u8>{to_underlying(PACKET_TYPE::RPC_EVENT), 4, 0}));
}

}  // namespace
