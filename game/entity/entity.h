// Entity: the base record of every entity kind (cows, elf workers, pigs), a record at a world
// position in the entity storage of one chunk group. It belongs to the thread that steps that
// group, and to the main thread outside the chunk-group window.
#pragma once

#include <string_view>

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/item/item_slot.h"
#include "game/object/ids.h"
#include "game/object/object.h"

// There is no value 0: a record that nothing has identified yet holds no flag.
enum class ENTITY_STATE : u8 {
    NONE = 1,
    DESTROYED = 2,
};
BOOST_DESCRIBE_ENUM(ENTITY_STATE, NONE, DESTROYED)
constexpr bool flags_enum(Tag<ENTITY_STATE>) {
    return true;
}

struct Entity : Object {
    ENTITY_TYPE entity_type = ENTITY_TYPE::NONE;
    entity_id id{};        // 0 until identified
    player_id owner_id{};  // 0 for nobody (wild animals)
    world_pos p{};         // world units, 32 per tile
    vec2 v{};              // world units per second
    vec2 a{};              // world units per second squared
    s32 health = 0;        // 0 or less means dead
    ENTITY_STATE lifecycle_state{};
    ItemSlotStorage item_slots;  // the goods the entity carries
    u64 revision = 1;            // raised by every journalled update

    Entity() : Object(OBJECT_TYPE::ENTITY) {}

protected:
    // A kind's defaults: the entity defaults with the kind's own tag.
    explicit Entity(ENTITY_TYPE kind) : Object(OBJECT_TYPE::ENTITY), entity_type(kind) {}
};
constexpr auto describe(Tag<Entity>) {
    return record("Entity",
                  notes("Default", Storage, "ExplicitStorage", StorageAdd, FindById, "RemoveById", Replicate, Persist),
                  base<Object>("object"), member("entity_type", &Entity::entity_type, JsonIgnore),
                  member("id", &Entity::id), member("owner_id", &Entity::owner_id), member("p", &Entity::p, Editor),
                  member("v", &Entity::v), member("a", &Entity::a), member("health", &Entity::health, Editor),
                  member("lifecycle_state", &Entity::lifecycle_state),
                  member("item_slots", &Entity::item_slots, NoNetworking, JsonIgnore),
                  member("revision", &Entity::revision, NoNetworking, JsonIgnore));
}

// Bit 62 set: an id that world generation derived from a kind and a tile; the counter never
// reaches it.
bool is_generated_entity_id(entity_id id);
// The entity id counter's value, raised by one (atomically: generation workers draw ids too).
entity_id next_entity_id();

// `lifecycle_state` has DESTROYED: killed or removed, waiting for its destroy to be finished.
bool entity_is_destroyed(const Entity& entity);

// Sets id, owner and position, `lifecycle_state` NONE and `revision` 1; the rest is kept.
void identify_entity(Entity& entity, entity_id id, player_id owner_id, world_pos p);

// What clients see of an entity, the members `entity_domain_state_changed` compares: a snapshot
// taken before a step is enough to decide whether the step changed anything visible.
struct EntityDomainState {
    ENTITY_TYPE entity_type = ENTITY_TYPE::NONE;
    entity_id id{};
    player_id owner_id{};
    world_pos p{};
    vec2 v{};
    vec2 a{};
    s32 health = 0;
    ENTITY_STATE lifecycle_state{};
};
EntityDomainState entity_domain_state(const Entity& entity);
// Exact comparisons: a NaN component differs from itself.
bool entity_domain_states_differ(const EntityDomainState& before, const EntityDomainState& after);

// Whether what clients see of an entity differs: kind, id, owner, p, v, a, health, lifecycle
// state (vectors compared exactly). Carried items and the revision are not compared. A null
// `before` differs from a non-null `after`; a null `after` differs from anything.
bool entity_domain_state_changed(const Entity* before, const Entity* after);

// Takes `amount` (> 0) from the health, stopping at 0; true when the entity is now dead. A null
// entity or an amount of 0 or less changes nothing and answers false. Leaves `lifecycle_state`
// alone: the caller decides what a death means.
bool apply_entity_damage(Entity* entity, s32 amount);

// "Cow", "Elf", "Pig"; the empty text for any other value.
std::string_view entity_type_name(ENTITY_TYPE type);
// 0 COW, 1 ELF, 2 PIG (the order of the kind arrays); any other index NONE.
ENTITY_TYPE entity_type_from_index(s32 index);
