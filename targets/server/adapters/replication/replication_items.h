// The items of replication messages: one object's bytes as a replication message carries it,
// after the three header bytes. An item is written whole, so a client can take an UPDATE of an id
// it does not know as a create. Main thread only, between frames' windows.
//
//   BLOCK, ENTITY, TASK: the kind byte, then the record (ENTITY and TASK: the id alone for DESTROY)
//   ITEMSTACK: the stack, then its slot
//   STOCKPILE: its object type, id, owner, corners, fill and capacity, then its slots (counted)
//   CRAFTORDER, PLAYER, TRANSACTION: the record; ORDER: the order kind byte, then the record
#pragma once

#include "engine/packet/protocol.h"

struct Block;
struct CraftOrder;
struct Entity;
struct ItemSlot;
struct ItemStack;
struct Order;
struct Player;
struct Stockpile;
struct Task;
struct Transaction;

// False, nothing written, for a kind byte that names no kind of the family.
bool write_block_item(Packet& packet, const Block& block);
bool write_entity_item(Packet& packet, const Entity& entity, REPLICATION_TYPE type);
bool write_task_item(Packet& packet, const Task& task, REPLICATION_TYPE type);
bool write_order_item(Packet& packet, const Order& order);
void write_item_stack_item(Packet& packet, const ItemStack& stack, const ItemSlot& slot);
void write_stockpile_item(Packet& packet, const Stockpile& stockpile);
void write_craft_order_item(Packet& packet, const CraftOrder& order);
void write_player_item(Packet& packet, const Player& player);
void write_transaction_item(Packet& packet, const Transaction& transaction);
