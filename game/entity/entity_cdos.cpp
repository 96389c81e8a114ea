#include "game/entity/entity_cdos.h"

#include "game/entity/entity_kinds.h"
#include "game/object/cdo_registry.h"

namespace {

// The record defaults leave health at 0; the built-in templates give spawned animals and elf
// workers their starting health.
void adjust_cow(Cow& cow) {
    cow.health = 100;
}
void adjust_elf(Elf& elf) {
    elf.health = 100;
}
void adjust_pig(Pig& pig) {
    pig.health = 80;
}

CdoRegistry<ENTITY_TYPE, Entity, EntityKinds::count> registry;

}  // namespace

void register_entity_cdos() {
    if (!begin_cdo_registry(registry)) return;
    store_cdo<Cow>(registry, &adjust_cow);
    store_cdo<Elf>(registry, &adjust_elf);
    store_cdo<Pig>(registry, &adjust_pig);
}

const Entity* entity_cdo(ENTITY_TYPE kind) {
    register_entity_cdos();
    return cdo_registry_slot(registry, kind);
}

const Entity* entity_cdo(const TypeInfo* type) {
    return entity_cdo(entity_type_from_type(type));
}
