#include "bench/bench_world.h"

#include "game/entity/elf.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/id_counters.h"
#include "game/world/chunk_group.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

entity_id add_bench_elf(IdCounters& ids, world_tile tile, player_id owner) {
    ChunkGroup* group = get_chunk_group(tile);
    Elf elf;
    elf.id = allocate_entity_id(ids);
    elf.owner_id = owner;
    elf.p = tile_to_world_center(tile);
    elf.health = 100;
    elf.lifecycle_state = ENTITY_STATE::NONE;
    entity_storage_add(*group->entities, elf);
    register_entity_in_group(elf.id, group);
    return elf.id;
}
