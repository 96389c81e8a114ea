#include "game/entity/entity_migration.h"

#include <optional>
#include <utility>
#include <vector>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/world/chunk_group.h"
#include "game/world/tilemap.h"

namespace {

// A stack the entity holds and the pool it lies in before the move.
struct HeldStack {
    item_id id{};
    chunk_group_id pool{};
};

// Every held stack with its pool, or none when a slot is empty, a stack has no locator or its
// locator names no pool: such an entity is left for a later frame.
std::optional<std::vector<HeldStack>> held_stacks(const Entity& entity) {
    std::vector<HeldStack> held;
    held.reserve(entity.item_slots.slots.size());
    for (const ItemSlot& slot : entity.item_slots.slots) {
        if (!slot.stack_id) return std::nullopt;
        const std::optional<ItemLocator> locator = get_item_locator(slot.stack_id);
        if (!locator || get_item_pool(locator->pool_id) == nullptr) return std::nullopt;
        held.push_back({slot.stack_id, locator->pool_id});
    }
    return held;
}

// A live record with the same id in the target keeps the migrating entity where it is.
bool target_holds_live_duplicate(const ChunkGroup& source, const ChunkGroup& target, const Entity& entity) {
    const Entity* found = find_entity_in_storage_by_id(*target.entities, entity.id);
    if (found == nullptr || entity_is_destroyed(*found)) return false;
    log_warning(CONTENT,
                "entity.migrate duplicate id=% type=% source_group=% target_group=% source_p=% target_p=%; keeping "
                "source",
                entity.id, entity_type_name(entity.entity_type), source.id, target.id, entity.p, found->p);
    return true;
}

// Moves the stacks into the target pool; when one refuses, the ones already moved go back, so the
// entity and its goods stay together in the source group.
bool move_held_stacks(const std::vector<HeldStack>& held, ChunkGroup& target) {
    ItemPool& pool = *target.item_pool;
    pool.stacks.reserve(pool.stacks.size() + held.size());
    pool.placements.reserve(pool.placements.size() + held.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (migrate_item_stack_to_pool(held[i].id, target.id)) continue;
        for (std::size_t back = i; back-- > 0;) {
            ASSERT(migrate_item_stack_to_pool(held[back].id, held[back].pool),
                   "entity migration could not return stack=% to pool=%", held[back].id, held[back].pool);
        }
        return false;
    }
    return true;
}

template <class K>
void migrate_kind_out(ChunkGroup& source) {
    EntityStorage& storage = *source.entities;
    kind_array<K>(storage).for_each([&](K& entity, BucketSlot slot) {
        if (entity_is_destroyed(entity)) return;
        ChunkGroup* target = get_chunk_group(entity.p);
        if (target == nullptr || target == &source) return;
        const std::optional<std::vector<HeldStack>> held = held_stacks(entity);
        if (!held) return;
        if (target_holds_live_duplicate(source, *target, entity)) return;
        if (!move_held_stacks(*held, *target)) return;
        const entity_id id = entity.id;
        // Moved, not copied: the behaviour tree, the path and the slot list go with the record.
        entity_storage_add(*target->entities, std::move(entity));
        register_entity_in_group(id, target);
        kind_storage_remove_at<K>(storage, slot);
        note_entity_storage_changed();
    });
}

}  // namespace

void migrate_entities_out(ChunkGroup& group) {
    migrate_kind_out<Cow>(group);
    migrate_kind_out<Elf>(group);
    migrate_kind_out<Pig>(group);
}
