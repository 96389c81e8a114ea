#include "targets/server/adapters/replication/replication_items.h"

#include "engine/packet/serializer.h"
#include "game/block/block_kinds.h"
#include "game/entity/entity_kinds.h"
#include "game/exchange/order_kinds.h"
#include "game/item/item_slot.h"
#include "game/item/item_stack.h"
#include "game/object/kind_list.h"
#include "game/production/craft_order.h"
#include "game/production/stockpile.h"
#include "game/simulation/player.h"
#include "game/task/task_kinds.h"

namespace {

// The kind byte, then the record as its own kind: value v of a family is the v-th record of its
// list, counting from 1.
template <class Base, class... Kinds>
bool write_kind_and_record(Packet& packet, const Base& object, u8 kind, KindList<Kinds...>) {
    bool written = false;
    u8 value = 0;
    auto write_if_kind = [&]<class K>(Tag<K>) {
        ++value;
        if (written || kind != value) return;
        packet_write(packet, kind);
        packet_write(packet, static_cast<const K&>(object));
        written = true;
    };
    (write_if_kind(Tag<Kinds>{}), ...);
    return written;
}

}  // namespace

bool write_block_item(Packet& packet, const Block& block) {
    return write_kind_and_record(packet, block, static_cast<u8>(block.block_type), BlockKinds{});
}

bool write_entity_item(Packet& packet, const Entity& entity, REPLICATION_TYPE type) {
    if (type == REPLICATION_TYPE::DESTROY) {
        packet_write(packet, entity.id);
        return true;
    }
    return write_kind_and_record(packet, entity, static_cast<u8>(entity.entity_type), EntityKinds{});
}

bool write_task_item(Packet& packet, const Task& task, REPLICATION_TYPE type) {
    if (type == REPLICATION_TYPE::DESTROY) {
        packet_write(packet, task.id);
        return true;
    }
    return write_kind_and_record(packet, task, static_cast<u8>(task.task_type), TaskKinds{});
}

bool write_order_item(Packet& packet, const Order& order) {
    return write_kind_and_record(packet, order, static_cast<u8>(order.order_type), OrderKinds{});
}

void write_item_stack_item(Packet& packet, const ItemStack& stack, const ItemSlot& slot) {
    packet_write(packet, stack);
    packet_write(packet, slot);
}

// Written by hand: the record's revision stays on the server.
void write_stockpile_item(Packet& packet, const Stockpile& stockpile) {
    packet_write(packet, OBJECT_TYPE::STOCKPILE);
    packet_write(packet, stockpile.id);
    packet_write(packet, stockpile.owner_id);
    packet_write(packet, stockpile.start);
    packet_write(packet, stockpile.end);
    packet_write(packet, stockpile.current);
    packet_write(packet, stockpile.capacity);
    packet_write(packet, static_cast<s64>(stockpile.item_slots.slots.size()));
    for (const ItemSlot& slot : stockpile.item_slots.slots) packet_write(packet, slot);
}

void write_craft_order_item(Packet& packet, const CraftOrder& order) {
    packet_write(packet, order);
}

void write_player_item(Packet& packet, const Player& player) {
    packet_write(packet, player);
}

void write_transaction_item(Packet& packet, const Transaction& transaction) {
    packet_write(packet, transaction);
}
