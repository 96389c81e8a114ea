// The entity storage port: how game code finds an entity by id. The world store names the chunk
// group of every entity; the entity is then looked up in that group's storage, which indexes it by
// id. Only active groups are searched. Also the step that keeps the stacks an entity carries on the
// entity's tile.
//
// Threads: the caller's, the main thread and every chunk-group thread. The tables read here change
// on the main thread outside the chunk-group window, or inside it under the world mutex.
#pragma once

#include "engine/types.h"
#include "game/object/ids.h"

struct Elf;
struct Entity;

// The entity with that id in its active group, destroyed ones included; null otherwise.
Entity* get_entity_raw(entity_id id);
// As get_entity_raw, but null for a destroyed entity.
Entity* get_entity(entity_id id);
// As get_entity_raw, but null unless the entity is an elf worker.
Elf* get_elf_raw(entity_id id);
// As get_elf_raw, but null for a destroyed elf worker.
Elf* get_elf(entity_id id);
// Whether a hunt may go on: the entity exists, belongs to nobody, is not destroyed, has at least 1
// health and is a cow or a pig.
bool entity_is_huntable(const Entity* entity);

// Puts every slot the entity carries on the entity's tile; each stack that moved gets its revision
// bumped and an ITEM UPDATE journalled (a refused one is fatal). Returns the number of stacks
// republished; empty slots and slots already on the tile do not count. 0 for null.
s64 synchronize_authoritative_entity_item_positions(Entity* entity);
