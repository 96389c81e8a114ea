// EntityStorage: the entities of one chunk group (its `entities`), or the cows and pigs that world
// generation proposes for one chunk until the integrate phase attaches them: a count and one
// bucket array per entity kind, cows, elf workers, pigs, with an index by id.
//
// Not synchronised: a group's storage is used by the group's thread while it steps and by the
// main thread outside the chunk-group window; a generation job's storage by its worker, then by
// the main thread.
//
// A stored entity keeps its address until it is removed or the storage is reset. Its id changes
// only through `change_stored_entity_id`, which keeps the index true.
#pragma once

#include "engine/types.h"
#include "game/entity/cow.h"
#include "game/entity/elf.h"
#include "game/entity/pig.h"
#include "game/object/ids.h"
#include "game/object/kind_storage.h"

struct EntityStorage : KindStorage<Entity, entity_id, Cow, Elf, Pig> {};

// Store a copy of the record in its kind's array; always true.
bool entity_storage_add(EntityStorage& storage, Cow record);
bool entity_storage_add(EntityStorage& storage, Elf record);
bool entity_storage_add(EntityStorage& storage, Pig record);

// Removes the record with that id, whatever its kind (the first in cows, elf workers, pigs order);
// true when one was found. `count` never goes below 0.
bool remove_entity_from_storage(EntityStorage& storage, entity_id id);
// Removes this very record, which must be stored here (ids may repeat: a destroyed entity beside
// a live one with its id).
void remove_entity_record_from_storage(EntityStorage& storage, Entity& entity);
// Empties every kind array; the storage stays usable.
void reset_entity_storage(EntityStorage& storage);

// The first stored entity with that id, cows first, then elf workers, then pigs, each in storage
// order; destroyed entities included. Null when none has it.
Entity* find_entity_in_storage_by_id(EntityStorage& storage, entity_id id);
const Entity* find_entity_in_storage_by_id(const EntityStorage& storage, entity_id id);

// Gives a stored entity (one of this storage's) its id: world generation's candidates get theirs
// after they were stored.
void change_stored_entity_id(EntityStorage& storage, Entity& entity, entity_id id);

// Moves whenever any entity storage gains or loses a record or is emptied, on any thread: what a
// walk over the storages listed stays true while it has not moved (a stored entity's kind and
// owner never change).
u64 entity_storage_generation();
// For the paths that remove a record from a storage's arrays without the functions above.
void note_entity_storage_changed();

// The kind arrays, for walks in storage order.
inline BucketArray<Cow>& stored_cows(EntityStorage& storage) {
    return kind_array<Cow>(storage);
}
inline BucketArray<Elf>& stored_elves(EntityStorage& storage) {
    return kind_array<Elf>(storage);
}
inline BucketArray<Pig>& stored_pigs(EntityStorage& storage) {
    return kind_array<Pig>(storage);
}
