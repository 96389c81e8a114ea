// The entity templates: the class default objects of the entity kinds, one per ENTITY_TYPE value;
// every cow, elf worker and pig created from a spawn spec starts as a copy of its kind's template. Filled once on the
// main thread during start-up, read-only afterwards by any thread.
#pragma once

#include "game/object/object.h"

struct Entity;

// Fills the registry the first time, reading (or writing) the kinds' files in ENTITY_TYPE order.
void register_entity_cdos();

// The kind's template, or none for NONE and for a type outside the family (a base record included).
// A template is only read or copied, never changed; a concrete kind's template is of its own record
// type, reached through its Entity.
const Entity* entity_cdo(ENTITY_TYPE kind);
const Entity* entity_cdo(const TypeInfo* type);
