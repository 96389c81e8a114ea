// The one way entities come into the world: a spawn builds a new cow, elf worker or pig from its
// kind's template, gives it an id and attaches it to the chunk group of the chunk it stands in,
// refusing duplicates; world generation's animals are proposed into a job's candidate storage and
// attached in the integrate phase.
//
// Threads: spawns and attaches run on the main thread outside the chunk-group window;
// `add_generated_entity_to_storage` runs on a generation worker and touches only its job's storage.
// The kind templates (Cow, Elf, Pig) are instantiated for those three alone.
#pragma once

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/entity/cow.h"
#include "game/entity/elf.h"
#include "game/entity/pig.h"
#include "game/object/ids.h"

struct ChunkGroup;
struct EntityStorage;

enum class EntitySpawnError : u8 {
    NONE = 0,
    INVALID_ENTITY_TYPE = 1,
    INVALID_ID = 2,
    DUPLICATE_ID = 3,
    MISSING_CHUNK_GROUP = 4,
    STORAGE_INSERT_FAILED = 5,
};
BOOST_DESCRIBE_ENUM(EntitySpawnError, NONE, INVALID_ENTITY_TYPE, INVALID_ID, DUPLICATE_ID, MISSING_CHUNK_GROUP,
                    STORAGE_INSERT_FAILED)

// What a spawn asks for; an id of 0 asks for a new one from the counter.
struct EntitySpawnSpec {
    ENTITY_TYPE entity_type = ENTITY_TYPE::NONE;
    entity_id id{};
    player_id owner_id{};
    world_pos p{};
};

// {true, id, NONE} on success, {false, 0, error} on a refusal.
struct EntitySpawnResult {
    bool ok = false;
    entity_id id{};
    EntitySpawnError error = EntitySpawnError::NONE;
};

EntitySpawnResult entity_spawn_succeeded(entity_id id);
EntitySpawnResult entity_spawn_failed(EntitySpawnError error);

// Per kind (K is Cow, Elf or Pig).
template <class K>
EntitySpawnSpec make_entity_spawn_spec(player_id owner_id, world_pos p, entity_id id = entity_id{});
// `identify_entity` with the spawn spec's id, owner and position; the kind tag set to K's.
template <class K>
void apply_entity_spawn_spec(K& entity, const EntitySpawnSpec& spec);
// A copy of the kind's template with the spawn spec applied (the template file is read again, into a
// fresh record, when no template is registered).
template <class K>
K create_entity_from_spawn_spec(const EntitySpawnSpec& spec);
// Refuses a spec of another kind (INVALID_ENTITY_TYPE) and a position in no grouped chunk
// (MISSING_CHUNK_GROUP, no id drawn); else takes the spawn spec's id (remembered by the counter) or a
// new one, creates the entity and attaches it. An id drawn stays used when the attach refuses.
template <class K>
EntitySpawnResult spawn_entity_from_spec(const EntitySpawnSpec& spec);
template <class K>
EntitySpawnResult spawn_entity(player_id owner_id, world_pos p);

// Puts an entity into a group's storage and the world's entity table. Refuses no group
// (MISSING_CHUNK_GROUP), id 0 (INVALID_ID) and an id that a live entity in an active group holds
// (DUPLICATE_ID, with the warning; the existing entity stays).
EntitySpawnResult attach_entity_to_group(ChunkGroup* group, Cow entity);
EntitySpawnResult attach_entity_to_group(ChunkGroup* group, Elf entity);
EntitySpawnResult attach_entity_to_group(ChunkGroup* group, Pig entity);

// A generated animal: record defaults (not the template), `init` with id 0, owner 0 and p, stored
// in the job's candidates. False, nothing added, for a null storage.
bool add_generated_entity_to_storage(Tag<Cow>, EntityStorage* storage, world_pos p);
bool add_generated_entity_to_storage(Tag<Pig>, EntityStorage* storage, world_pos p);
// `identify_entity`, then the kind's health at generation: a cow 100, a pig 80.
void init(Cow& cow, entity_id id, player_id owner_id, world_pos p);
void init(Pig& pig, entity_id id, player_id owner_id, world_pos p);

// What the SPAWN_ENTITY command calls: COW, ELF or PIG; any other value INVALID_ENTITY_TYPE.
EntitySpawnResult spawn_entity_by_type(ENTITY_TYPE entity_type, player_id owner_id, world_pos p);
EntitySpawnResult spawn_cow(player_id owner_id, world_pos p);
EntitySpawnResult spawn_pig(player_id owner_id, world_pos p);

extern template EntitySpawnSpec make_entity_spawn_spec<Cow>(player_id, world_pos, entity_id);
extern template EntitySpawnSpec make_entity_spawn_spec<Elf>(player_id, world_pos, entity_id);
extern template EntitySpawnSpec make_entity_spawn_spec<Pig>(player_id, world_pos, entity_id);
extern template void apply_entity_spawn_spec<Cow>(Cow&, const EntitySpawnSpec&);
extern template void apply_entity_spawn_spec<Elf>(Elf&, const EntitySpawnSpec&);
extern template void apply_entity_spawn_spec<Pig>(Pig&, const EntitySpawnSpec&);
extern template Cow create_entity_from_spawn_spec<Cow>(const EntitySpawnSpec&);
extern template Elf create_entity_from_spawn_spec<Elf>(const EntitySpawnSpec&);
extern template Pig create_entity_from_spawn_spec<Pig>(const EntitySpawnSpec&);
extern template EntitySpawnResult spawn_entity_from_spec<Cow>(const EntitySpawnSpec&);
extern template EntitySpawnResult spawn_entity_from_spec<Elf>(const EntitySpawnSpec&);
extern template EntitySpawnResult spawn_entity_from_spec<Pig>(const EntitySpawnSpec&);
extern template EntitySpawnResult spawn_entity<Cow>(player_id, world_pos);
extern template EntitySpawnResult spawn_entity<Elf>(player_id, world_pos);
extern template EntitySpawnResult spawn_entity<Pig>(player_id, world_pos);
