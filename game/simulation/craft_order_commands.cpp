#include "game/simulation/craft_order_commands.h"

#include "engine/assert.h"
#include "game/block/block_lookups.h"
#include "game/block/block_model.h"
#include "game/production/recipe.h"
#include "game/production/workshop.h"
#include "game/production/workshop_craft_owner.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/game_command_executors.h"
#include "game/simulation/id_counters.h"
#include "game/simulation/player.h"
#include "game/task/active_task_lookups.h"
#include "game/task/craft_task.h"
#include "game/task/task.h"
#include "game/task/task_cancellation.h"
#include "game/world/chunk.h"
#include "game/world/tilemap.h"

namespace {

// The tests both commands share, in order; fills `workshop` when they pass.
AuthoritativeCommandError find_owned_workshop(const QueuedGameCommand& entry, world_tile tile, block_id id,
                                              Workshop*& workshop) {
    workshop = nullptr;
    Player* player = nullptr;
    const AuthoritativeCommandError refusal = find_command_player(entry, player);
    if (refusal != AuthoritativeCommandError::NONE) {
        return refusal;
    }
    const Chunk* chunk = get_chunk_of_tile(tile);
    if (chunk == nullptr) {
        return AuthoritativeCommandError::MISSING_CHUNK;
    }
    if (chunk->generation_state != ChunkGenerationState::READY) {
        return AuthoritativeCommandError::CHUNK_NOT_READY;
    }
    Workshop* found = get_workshop_from_chunk(tile, id);
    if (found == nullptr || found->pos != tile) {
        return AuthoritativeCommandError::BLOCK_LOOKUP_FAILED;
    }
    if (found->owner_id != entry.player_id) {
        return AuthoritativeCommandError::WORKSHOP_NOT_OWNED;
    }
    workshop = found;
    return AuthoritativeCommandError::NONE;
}

// The amount to store, or none when the order is not valid for this workshop.
std::optional<s32> valid_order_amount(const Workshop& workshop, const AddCraftOrderPayload& payload) {
    if (block_has_state(workshop, BLOCK_STATE::BUILDING) || workshop.orders.size() >= workshop_craft_order_limit) {
        return std::nullopt;
    }
    const Recipe* recipe = find_recipe_by_output(payload.item_type);
    if (recipe == nullptr || recipe->workshop_type != workshop.type) {
        return std::nullopt;
    }
    if (payload.order_type == CRAFT_ORDER_TYPE::MANY && payload.amount >= 1) {
        return payload.amount;
    }
    if (payload.order_type == CRAFT_ORDER_TYPE::INFINITE) {
        return 0;
    }
    return std::nullopt;
}

}  // namespace

AuthoritativeGameCommand make_add_craft_order_command(world_tile workshop_tile, block_id workshop_id,
                                                      CRAFT_ORDER_TYPE order_type, ITEM_TYPE item_type, s32 amount) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::ADD_CRAFT_ORDER;
    command.add_craft_order = AddCraftOrderPayload{workshop_tile, workshop_id, order_type, item_type, amount};
    return command;
}

AuthoritativeGameCommand make_cancel_craft_order_command(world_tile workshop_tile, block_id workshop_id,
                                                         craftorder_id order) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::CANCEL_CRAFT_ORDER;
    command.cancel_craft_order = CancelCraftOrderPayload{workshop_tile, workshop_id, order};
    return command;
}

CraftOrder make_craft_order(CRAFT_ORDER_TYPE type, ITEM_TYPE item_type, s32 amount) {
    CraftOrder order;
    order.id = allocate_craft_order_id(*tilemap.ids);
    order.type = type;
    order.item_type = item_type;
    order.amount = amount;
    note_craft_order_created();
    return order;
}

AuthoritativeCommandResult execute_authoritative_add_craft_order(const QueuedGameCommand& entry) {
    const AddCraftOrderPayload& payload = entry.command.add_craft_order;
    Workshop* workshop = nullptr;
    const AuthoritativeCommandError refusal =
        find_owned_workshop(entry, payload.workshop_tile, payload.workshop_id, workshop);
    if (refusal != AuthoritativeCommandError::NONE) {
        return make_authoritative_command_result(entry, refusal);
    }
    const std::optional<s32> amount = valid_order_amount(*workshop, payload);
    if (!amount) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::INVALID_CRAFT_ORDER);
    }
    workshop->orders.push_back(make_craft_order(payload.order_type, payload.item_type, *amount));
    const craftorder_id id = workshop->orders.back().id;
    CraftOrder* order = workshop_find_craft_order(workshop, id);
    if (order == nullptr) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::ROLLBACK_FAILED);
    }
    const bool recorded = record_craft_order_committed_change(workshop, order, CommittedWorldOperation::CREATE);
    ASSERT(recorded, "craft order publication failed workshop=% order=%", workshop->id.value, id.value);
    return make_authoritative_command_outcome(entry, true, id.value, AuthoritativeCommandError::NONE);
}

AuthoritativeCommandResult execute_authoritative_cancel_craft_order(const QueuedGameCommand& entry) {
    const CancelCraftOrderPayload& payload = entry.command.cancel_craft_order;
    Workshop* workshop = nullptr;
    const AuthoritativeCommandError refusal =
        find_owned_workshop(entry, payload.workshop_tile, payload.workshop_id, workshop);
    if (refusal != AuthoritativeCommandError::NONE) {
        return make_authoritative_command_result(entry, refusal);
    }
    const craftorder_id id = payload.craft_order_id;
    CraftOrder* order = workshop_find_craft_order(workshop, id);
    if (order == nullptr) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::CRAFT_ORDER_NOT_FOUND);
    }
    if (order->state == CRAFT_ORDER_STATE::INPROGRESS) {
        // Another order's tree may still be hauling while this craft runs: only the order known to
        // have started the craft (or any, when none is known) puts the workshop at rest.
        const craftorder_id starter = workshop_craft_owner(workshop);
        if (CraftTask* task = find_active_craft_task_for_order(entry.player_id, workshop->id, id)) {
            task_cancel(task, "craft order removed", entity_id{});
        }
        if (starter.value == 0 || starter == id) {
            workshop->workshopstate = WORKSHOP_STATE::IDLE;
            workshop->active_recipe = Recipe{};
            workshop->has_active_recipe = false;
            workshop->craft_progress = 0.0f;
            set_workshop_craft_owner(workshop, craftorder_id{});
            record_block_committed_change(workshop, CommittedWorldOperation::UPDATE);
        }
        order = workshop_find_craft_order(workshop, id);  // the cancellation may have moved the list
        if (order == nullptr) {
            return make_authoritative_command_result(entry, AuthoritativeCommandError::ROLLBACK_FAILED);
        }
    }
    const bool recorded = record_craft_order_committed_change(workshop, order, CommittedWorldOperation::DESTROY);
    ASSERT(recorded, "craft order destroy publication failed workshop=% order=%", workshop->id.value, id.value);
    if (!workshop_remove_craft_order(workshop, id)) {
        return make_authoritative_command_result(entry, AuthoritativeCommandError::ROLLBACK_FAILED);
    }
    return make_authoritative_command_outcome(entry, true, id.value, AuthoritativeCommandError::NONE);
}
