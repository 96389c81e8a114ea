#include "game/entity/entity.h"

#include "engine/assert.h"
#include "game/simulation/id_counters.h"
#include "game/world/tilemap.h"

bool is_generated_entity_id(entity_id id) {
    return (id.value & generated_id_bit) != 0;
}

entity_id next_entity_id() {
    ASSERT(tilemap.ids != nullptr, "entity id drawn before the world store has its id counters");
    return allocate_entity_id(*tilemap.ids);
}

bool entity_is_destroyed(const Entity& entity) {
    return (to_underlying(entity.lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) != 0;
}

void identify_entity(Entity& entity, entity_id id, player_id owner_id, world_pos p) {
    entity.id = id;
    entity.owner_id = owner_id;
    entity.p = p;
    entity.lifecycle_state = ENTITY_STATE::NONE;
    entity.revision = 1;
}

EntityDomainState entity_domain_state(const Entity& entity) {
    return {entity.entity_type, entity.id, entity.owner_id, entity.p,
            entity.v,           entity.a,  entity.health,   entity.lifecycle_state};
}

bool entity_domain_states_differ(const EntityDomainState& before, const EntityDomainState& after) {
    return before.entity_type != after.entity_type || before.id != after.id || before.owner_id != after.owner_id ||
           !vec2_equal(before.p, after.p) || !vec2_equal(before.v, after.v) || !vec2_equal(before.a, after.a) ||
           before.health != after.health || before.lifecycle_state != after.lifecycle_state;
}

bool entity_domain_state_changed(const Entity* before, const Entity* after) {
    if (before == nullptr) return after != nullptr;
    if (after == nullptr) return true;
    return entity_domain_states_differ(entity_domain_state(*before), entity_domain_state(*after));
}

bool apply_entity_damage(Entity* entity, s32 amount) {
    if (entity == nullptr || amount <= 0) return false;
    // In 64 bits: a health near the s32 minimum must not wrap to a large positive value.
    const s64 left = static_cast<s64>(entity->health) - amount;
    entity->health = left < 0 ? 0 : static_cast<s32>(left);
    return entity->health <= 0;
}

std::string_view entity_type_name(ENTITY_TYPE type) {
    switch (type) {
        case ENTITY_TYPE::COW:
            return "Cow";
        case ENTITY_TYPE::ELF:
            return "Elf";
        case ENTITY_TYPE::PIG:
            return "Pig";
        default:
            return "";
    }
}

ENTITY_TYPE entity_type_from_index(s32 index) {
    switch (index) {
        case 0:
            return ENTITY_TYPE::COW;
        case 1:
            return ENTITY_TYPE::ELF;
        case 2:
            return ENTITY_TYPE::PIG;
        default:
            return ENTITY_TYPE::NONE;
    }
}
