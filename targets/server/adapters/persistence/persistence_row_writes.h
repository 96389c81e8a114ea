// The row writes of one flush: for each table, the dirty ids of a frame turned into upserts queued
// into the open batch, and the entity rows that must travel with the stacks and tasks they hold.
// The frame's flush calls them in the order of the foreign keys; each needs the open flush.
//
// Threads: main thread only.
//
// What must stay true: a row whose write was refused stays dirty and its id goes back into its
// queue, so the next flush writes it from memory; nothing waiting for its destroy is upserted.
#pragma once

#include <vector>

#include "engine/types.h"
#include "game/object/ids.h"

class Db_Frame_Flush;
struct Entity;

// Whether the entity is stored at all: one with an owner, or a world-generated one (its id carries
// the generated-id mark); false for null.
bool entity_should_persist(const Entity* entity);
// When the entity should persist and `force` is set or it is dirty, queues its row into the flush's
// batch and marks it saved. False, with the line "entity.persist failed id=% type=% owner=% error=%",
// when the write was refused.
bool persist_entity_if_needed(const Db_Frame_Flush& flush, Entity* entity, bool force);

// Each returns the number of rows queued. A block that is neither owned nor generated has no row
// and is only marked saved.
s64 write_block_rows(const Db_Frame_Flush& flush, const std::vector<block_id>& ids);
s64 write_entity_rows(const Db_Frame_Flush& flush, const std::vector<entity_id>& ids);
s64 write_stockpile_rows(const Db_Frame_Flush& flush, const std::vector<stockpile_id>& ids);
s64 write_item_rows(const Db_Frame_Flush& flush, const std::vector<item_id>& ids);
// A task is written only while its parent and elf worker stand and its parent has a row or gets
// one in this batch; one held back goes back into its queue for the next flush.
s64 write_task_rows(const Db_Frame_Flush& flush, const std::vector<task_id>& ids);
// Each contract as it stands now; a refusal is logged and noted for a retry. Then the retired
// contracts whose rows have all committed leave memory. The number written.
s64 write_contract_rows(const Db_Frame_Flush& flush, const std::vector<player_contract_id>& ids);
// Marks dirty the stored entities that hold these stacks or are assigned these tasks, so that a
// batch never stores a stack in the slot of an entity whose row is behind.
void pull_in_holders(const std::vector<item_id>& items, const std::vector<task_id>& tasks);
