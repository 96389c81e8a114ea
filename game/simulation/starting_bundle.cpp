#include "game/simulation/starting_bundle.h"

#include "engine/assert.h"
#include "game/item/axe.h"
#include "game/item/gold.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_stack.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/idle_elf_wake.h"

namespace {
constexpr s64 starting_gold = 1000;
}

bool rollback_unpublished_item_spawn(const ItemSpawnResult& spawned, s64 count) {
    if (!spawned.ok || count < 1) return false;
    ItemStack* stack = get_item_raw(spawned.id);
    if (!stack || stack->revision != spawned.revision) return false;
    switch (spawned.operation) {
        case ItemSpawnOperation::CREATE:
            return remove_item_from_owner(spawned.id);
        case ItemSpawnOperation::UPDATE:
            if (count >= stack->count) return false;
            stack->count -= count;
            if (stack->revision > 1) --stack->revision;
            return true;
        case ItemSpawnOperation::NONE:
            break;
    }
    return false;
}

bool issue_authoritative_starting_bundle(player_id id, world_tile tile) {
    Player* player = get_player(id);
    if (!player) return false;
    if (player->starting_bundle_issued) return true;
    const ItemSpawnResult gold = spawn_gold(id, tile, starting_gold);
    if (!gold.ok) return false;
    const ItemSpawnResult axe = spawn_axe(id, tile);
    if (!axe.ok) {
        ASSERT(rollback_unpublished_item_spawn(gold, starting_gold),
               "starting bundle Gold rollback failed player=% stack=%", id.value, gold.id.value);
        return false;
    }
    const bool gold_recorded = record_item_spawn_committed_change(gold);
    const bool axe_recorded = record_item_spawn_committed_change(axe);
    ASSERT(gold_recorded && axe_recorded, "starting bundle publication failed player=% gold=% axe=%", id.value,
           gold.id.value, axe.id.value);
    player->starting_bundle_issued = true;
    notify_idle_elf_of_new_task(player);
    return true;
}
