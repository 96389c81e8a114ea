#include "game/entity/entity_storage.h"

#include <atomic>

namespace {

std::atomic<u64> generation{1};

}  // namespace

u64 entity_storage_generation() {
    return generation.load(std::memory_order_relaxed);
}

void note_entity_storage_changed() {
    generation.fetch_add(1, std::memory_order_relaxed);
}

bool entity_storage_add(EntityStorage& storage, Cow record) {
    note_entity_storage_changed();
    kind_storage_add(storage, std::move(record));
    return true;
}

bool entity_storage_add(EntityStorage& storage, Elf record) {
    note_entity_storage_changed();
    kind_storage_add(storage, std::move(record));
    return true;
}

bool entity_storage_add(EntityStorage& storage, Pig record) {
    note_entity_storage_changed();
    kind_storage_add(storage, std::move(record));
    return true;
}

bool remove_entity_from_storage(EntityStorage& storage, entity_id id) {
    note_entity_storage_changed();
    return kind_storage_remove(storage, id);
}

void remove_entity_record_from_storage(EntityStorage& storage, Entity& entity) {
    note_entity_storage_changed();
    kind_storage_remove_record(storage, entity);
}

void reset_entity_storage(EntityStorage& storage) {
    note_entity_storage_changed();
    kind_storage_reset(storage);
}

Entity* find_entity_in_storage_by_id(EntityStorage& storage, entity_id id) {
    return kind_storage_find(storage, id);
}

const Entity* find_entity_in_storage_by_id(const EntityStorage& storage, entity_id id) {
    return kind_storage_find(storage, id);
}

void change_stored_entity_id(EntityStorage& storage, Entity& entity, entity_id id) {
    kind_storage_change_id(storage, entity, id);
}
