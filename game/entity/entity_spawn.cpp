#include "game/entity/entity_spawn.h"

#include <utility>

#include "engine/log.h"
#include "engine/record/type_info_of.h"
#include "game/entity/entity_cdos.h"
#include "game/entity/entity_storage.h"
#include "game/object/cdo.h"
#include "game/simulation/entity_storage_port.h"
#include "game/world/chunk_group.h"
#include "game/world/tilemap.h"

namespace {

template <class K>
constexpr ENTITY_TYPE kind_value() {
    if constexpr (std::is_same_v<K, Cow>) return ENTITY_TYPE::COW;
    if constexpr (std::is_same_v<K, Elf>) return ENTITY_TYPE::ELF;
    if constexpr (std::is_same_v<K, Pig>) return ENTITY_TYPE::PIG;
}

template <class K>
EntitySpawnResult attach_kind(ChunkGroup* group, K entity) {
    if (group == nullptr) return entity_spawn_failed(EntitySpawnError::MISSING_CHUNK_GROUP);
    if (!entity.id) return entity_spawn_failed(EntitySpawnError::INVALID_ID);
    if (const Entity* existing = get_entity(entity.id)) {
        log_warning(CONTENT,
                    "entity.attach duplicate id=% incoming_type=% existing_type=% incoming_p=% existing_p=% "
                    "target_group=%; keeping existing",
                    entity.id, entity_type_name(entity.entity_type), entity_type_name(existing->entity_type), entity.p,
                    existing->p, group->id);
        return entity_spawn_failed(EntitySpawnError::DUPLICATE_ID);
    }
    const entity_id id = entity.id;
    if (!entity_storage_add(*group->entities, std::move(entity))) {
        return entity_spawn_failed(EntitySpawnError::STORAGE_INSERT_FAILED);
    }
    register_entity_in_group(id, group);
    return entity_spawn_succeeded(id);
}

template <class K>
bool add_generated_kind(EntityStorage* storage, world_pos p) {
    if (storage == nullptr) return false;
    K animal;
    init(animal, entity_id{}, player_id{}, p);
    return entity_storage_add(*storage, std::move(animal));
}

}  // namespace

EntitySpawnResult entity_spawn_succeeded(entity_id id) {
    return {true, id, EntitySpawnError::NONE};
}

EntitySpawnResult entity_spawn_failed(EntitySpawnError error) {
    return {false, entity_id{}, error};
}

template <class K>
EntitySpawnSpec make_entity_spawn_spec(player_id owner_id, world_pos p, entity_id id) {
    return {kind_value<K>(), id, owner_id, p};
}

template <class K>
void apply_entity_spawn_spec(K& entity, const EntitySpawnSpec& spec) {
    identify_entity(entity, spec.id, spec.owner_id, spec.p);
    entity.entity_type = kind_value<K>();
}

template <class K>
K create_entity_from_spawn_spec(const EntitySpawnSpec& spec) {
    // The template's copy carries no behaviour tree (a tree never travels by copy).
    const Entity* cdo = entity_cdo(kind_value<K>());
    K entity = cdo != nullptr ? static_cast<const K&>(*cdo) : load_cdo<K>();
    apply_entity_spawn_spec(entity, spec);
    return entity;
}

template <class K>
EntitySpawnResult spawn_entity_from_spec(const EntitySpawnSpec& spec) {
    if (spec.entity_type != kind_value<K>()) return entity_spawn_failed(EntitySpawnError::INVALID_ENTITY_TYPE);
    ChunkGroup* group = get_chunk_group(spec.p);
    if (group == nullptr) return entity_spawn_failed(EntitySpawnError::MISSING_CHUNK_GROUP);
    EntitySpawnSpec identified = spec;
    if (identified.id) {
        remember_entity_id(identified.id);
    } else {
        identified.id = next_entity_id();
    }
    return attach_entity_to_group(group, create_entity_from_spawn_spec<K>(identified));
}

template <class K>
EntitySpawnResult spawn_entity(player_id owner_id, world_pos p) {
    return spawn_entity_from_spec<K>(make_entity_spawn_spec<K>(owner_id, p));
}

EntitySpawnResult attach_entity_to_group(ChunkGroup* group, Cow entity) {
    return attach_kind(group, std::move(entity));
}
EntitySpawnResult attach_entity_to_group(ChunkGroup* group, Elf entity) {
    return attach_kind(group, std::move(entity));
}
EntitySpawnResult attach_entity_to_group(ChunkGroup* group, Pig entity) {
    return attach_kind(group, std::move(entity));
}

bool add_generated_entity_to_storage(Tag<Cow>, EntityStorage* storage, world_pos p) {
    return add_generated_kind<Cow>(storage, p);
}
bool add_generated_entity_to_storage(Tag<Pig>, EntityStorage* storage, world_pos p) {
    return add_generated_kind<Pig>(storage, p);
}

void init(Cow& cow, entity_id id, player_id owner_id, world_pos p) {
    identify_entity(cow, id, owner_id, p);
    cow.health = 100;
}
void init(Pig& pig, entity_id id, player_id owner_id, world_pos p) {
    identify_entity(pig, id, owner_id, p);
    pig.health = 80;
}

EntitySpawnResult spawn_entity_by_type(ENTITY_TYPE entity_type, player_id owner_id, world_pos p) {
    switch (entity_type) {
        case ENTITY_TYPE::COW:
            return spawn_entity<Cow>(owner_id, p);
        case ENTITY_TYPE::ELF:
            return spawn_entity<Elf>(owner_id, p);
        case ENTITY_TYPE::PIG:
            return spawn_entity<Pig>(owner_id, p);
        default:
            return entity_spawn_failed(EntitySpawnError::INVALID_ENTITY_TYPE);
    }
}

EntitySpawnResult spawn_cow(player_id owner_id, world_pos p) {
    return spawn_entity<Cow>(owner_id, p);
}
EntitySpawnResult spawn_pig(player_id owner_id, world_pos p) {
    return spawn_entity<Pig>(owner_id, p);
}

template EntitySpawnSpec make_entity_spawn_spec<Cow>(player_id, world_pos, entity_id);
template EntitySpawnSpec make_entity_spawn_spec<Elf>(player_id, world_pos, entity_id);
template EntitySpawnSpec make_entity_spawn_spec<Pig>(player_id, world_pos, entity_id);
template void apply_entity_spawn_spec<Cow>(Cow&, const EntitySpawnSpec&);
template void apply_entity_spawn_spec<Elf>(Elf&, const EntitySpawnSpec&);
template void apply_entity_spawn_spec<Pig>(Pig&, const EntitySpawnSpec&);
template Cow create_entity_from_spawn_spec<Cow>(const EntitySpawnSpec&);
template Elf create_entity_from_spawn_spec<Elf>(const EntitySpawnSpec&);
template Pig create_entity_from_spawn_spec<Pig>(const EntitySpawnSpec&);
template EntitySpawnResult spawn_entity_from_spec<Cow>(const EntitySpawnSpec&);
template EntitySpawnResult spawn_entity_from_spec<Elf>(const EntitySpawnSpec&);
template EntitySpawnResult spawn_entity_from_spec<Pig>(const EntitySpawnSpec&);
template EntitySpawnResult spawn_entity<Cow>(player_id, world_pos);
template EntitySpawnResult spawn_entity<Elf>(player_id, world_pos);
template EntitySpawnResult spawn_entity<Pig>(player_id, world_pos);
