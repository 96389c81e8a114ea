#include "support/item_world.h"

#include "game/entity/entity_storage.h"
#include "game/item/item_pool.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

void ItemWorldFixture::TearDown() {
    deinit_authoritative_stockpiles();
    WorldFixture::TearDown();
}

ChunkGroup& ItemWorldFixture::group_of(chunk_key key) {
    Chunk* chunk = get_chunk(key);
    if (chunk == nullptr) chunk = &ready_chunk(key);
    EXPECT_NE(chunk->group, nullptr);
    return *chunk->group;
}

Elf& ItemWorldFixture::add_elf(world_tile tile, player_id owner) {
    ChunkGroup& group = group_of(chunk_key_of_tile(tile));
    Elf elf;
    elf.id = allocate_entity_id(ids);
    elf.owner_id = owner;
    elf.p = tile_to_world_center(tile);
    elf.health = 100;
    elf.lifecycle_state = ENTITY_STATE::NONE;
    const entity_id id = elf.id;
    entity_storage_add(*group.entities, elf);
    register_entity_in_group(id, &group);
    return static_cast<Elf&>(*find_entity_in_storage_by_id(*group.entities, id));
}

Stockpile& ItemWorldFixture::add_stockpile(world_tile start, world_tile end, player_id owner) {
    group_of(chunk_key_of_tile(start));
    Stockpile* stockpile = create_stockpile_in_world(owner, start, end);
    EXPECT_NE(stockpile, nullptr);
    return *stockpile;
}

bool all_item_pools_valid() {
    for (ChunkGroup* group : tilemap.active_groups) {
        if (!validate_item_pool(group->id)) return false;
    }
    return true;
}

ItemOwner ground_of(world_tile tile) {
    const ChunkGroup* group = get_chunk_group(tile);
    return group == nullptr ? ItemOwner{} : chunk_group_item_owner(group->id);
}
