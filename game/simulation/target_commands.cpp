#include "game/simulation/target_commands.h"

#include "game/block/block_lookups.h"
#include "game/block/iron_ore.h"
#include "game/block/tree.h"
#include "game/entity/entity.h"
#include "game/server_limits.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/game_command_executors.h"
#include "game/simulation/player.h"
#include "game/simulation/player_holdings.h"
#include "game/task/active_task_lookups.h"
#include "game/task/hunt_task.h"
#include "game/task/idle_elf_wake.h"
#include "game/task/mine_ore_task.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "game/task/woodcut_task.h"
#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

// Only the acting player's own active mining refuses the command, so its storage's index by
// target is asked, not every player's.
bool player_mines_ore(const Player& player, block_id ore) {
    const TaskStorage* storage = player.task_manager->tasks.get();
    if (storage == nullptr) {
        return false;
    }
    for (const Task* task : tasks_with_target(*storage, TASK_TYPE::MINEORETASK, ore.value)) {
        if (task_is_active(task)) {
            return true;
        }
    }
    return false;
}

// Every standing task goes to each login and is looked through by the player's idle workers: one
// player keeps a bounded number of each kind.
template <class TaskKind>
bool player_may_order(const Player& player, std::string_view limit_name, s64 limit) {
    return player_may_keep(player.id, limit_name, limit, player_tasks_of_kind<TaskKind>(player), 1);
}

}  // namespace

AuthoritativeGameCommand make_cut_tree_target_command(world_tile tile, block_id tree) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::CUT_TREE_TARGET;
    command.cut_tree_target = BlockTargetPayload{tile, tree};
    return command;
}

WoodCutTask* create_authoritative_woodcut_task(Player* player, const Tree* tree) {
    if (player == nullptr || player->task_manager == nullptr || tree == nullptr) {
        return nullptr;
    }
    WoodCutTask record;
    init_task_header(record, player->id, task_id{});
    record.location = tree->pos;
    record.treeid = tree->id;
    return task_add_root(player->task_manager.get(), record);
}

AuthoritativeCommandResult execute_authoritative_cut_tree_target(const QueuedGameCommand& entry) {
    using enum AuthoritativeCommandError;
    Player* player = nullptr;
    const AuthoritativeCommandError refusal = find_command_player(entry, player);
    if (refusal != NONE) {
        return make_authoritative_command_result(entry, refusal);
    }
    const BlockTargetPayload& target = entry.command.cut_tree_target;
    const Chunk* chunk = get_chunk_of_tile(target.tile);
    if (chunk == nullptr) {
        return make_authoritative_command_result(entry, MISSING_CHUNK);
    }
    if (chunk->generation_state != ChunkGenerationState::READY) {
        return make_authoritative_command_result(entry, CHUNK_NOT_READY);
    }
    const Tree* tree = get_tree_from_chunk(target.tile, target.target_id);
    if (tree == nullptr || tree->pos != target.tile || tree->health < 1) {
        return make_authoritative_command_result(entry, INVALID_RESOURCE_TARGET);
    }
    if (find_active_woodcut_task_for_tree(tree->id) != nullptr) {
        return make_authoritative_command_result(entry, TARGET_ALREADY_ASSIGNED);
    }
    if (!player_may_order<WoodCutTask>(*player, "tree_fellings_per_player", server_limits().tree_fellings_per_player)) {
        return make_authoritative_command_result(entry, PLAYER_LIMIT_REACHED);
    }
    WoodCutTask* task = create_authoritative_woodcut_task(player, tree);
    if (task == nullptr) {
        return make_authoritative_command_result(entry, WOODCUT_TASK_CREATION_FAILED);
    }
    record_task_tree_committed_change(task->id, CommittedWorldOperation::CREATE, 1);
    notify_idle_elf_of_new_task(player);
    return make_authoritative_command_outcome(entry, true, tree->id.value, NONE);
}

AuthoritativeGameCommand make_mine_ore_target_command(world_tile tile, block_id ore) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::MINE_ORE_TARGET;
    command.mine_ore_target = BlockTargetPayload{tile, ore};
    return command;
}

MineOreTask* create_authoritative_mine_ore_task(Player* player, const IronOre* ore) {
    if (player == nullptr || player->task_manager == nullptr || ore == nullptr) {
        return nullptr;
    }
    MineOreTask record;
    init_task_header(record, player->id, task_id{});
    record.location = ore->pos;
    record.oreid = ore->id;
    return task_add_root(player->task_manager.get(), record);
}

AuthoritativeCommandResult execute_authoritative_mine_ore_target(const QueuedGameCommand& entry) {
    using enum AuthoritativeCommandError;
    Player* player = nullptr;
    const AuthoritativeCommandError refusal = find_command_player(entry, player);
    if (refusal != NONE) {
        return make_authoritative_command_result(entry, refusal);
    }
    const BlockTargetPayload& target = entry.command.mine_ore_target;
    const Chunk* chunk = get_chunk_of_tile(target.tile);
    if (chunk == nullptr) {
        return make_authoritative_command_result(entry, MISSING_CHUNK);
    }
    if (chunk->generation_state != ChunkGenerationState::READY) {
        return make_authoritative_command_result(entry, CHUNK_NOT_READY);
    }
    const IronOre* ore = get_ironore_from_chunk(target.tile, target.target_id);
    if (ore == nullptr || ore->pos != target.tile || ore->health < 1) {
        return make_authoritative_command_result(entry, INVALID_RESOURCE_TARGET);
    }
    if (player_mines_ore(*player, ore->id)) {
        return make_authoritative_command_result(entry, TARGET_ALREADY_ASSIGNED);
    }
    if (!player_may_order<MineOreTask>(*player, "ore_minings_per_player", server_limits().ore_minings_per_player)) {
        return make_authoritative_command_result(entry, PLAYER_LIMIT_REACHED);
    }
    MineOreTask* task = create_authoritative_mine_ore_task(player, ore);
    if (task == nullptr) {
        return make_authoritative_command_result(entry, MINE_TASK_CREATION_FAILED);
    }
    record_task_tree_committed_change(task->id, CommittedWorldOperation::CREATE, 1);
    notify_idle_elf_of_new_task(player);
    return make_authoritative_command_outcome(entry, true, ore->id.value, NONE);
}

AuthoritativeGameCommand make_hunt_target_command(entity_id animal) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::HUNT_TARGET;
    command.hunt_target = HuntTargetPayload{animal};
    return command;
}

HuntTask* create_authoritative_hunt_task(Player* player, const Entity* animal) {
    if (player == nullptr || player->task_manager == nullptr || animal == nullptr) {
        return nullptr;
    }
    HuntTask record;
    init_task_header(record, player->id, task_id{});
    record.location = world_to_tile(animal->p);
    record.target = animal->id;
    return task_add_root(player->task_manager.get(), record);
}

AuthoritativeCommandResult execute_authoritative_hunt_target(const QueuedGameCommand& entry) {
    using enum AuthoritativeCommandError;
    Player* player = nullptr;
    const AuthoritativeCommandError refusal = find_command_player(entry, player);
    if (refusal != NONE) {
        return make_authoritative_command_result(entry, refusal);
    }
    const Entity* animal = get_entity(entry.command.hunt_target.target_id);
    if (!entity_is_huntable(animal)) {
        return make_authoritative_command_result(entry, INVALID_RESOURCE_TARGET);
    }
    const Chunk* chunk = get_chunk_of_tile(world_to_tile(animal->p));
    if (chunk == nullptr) {
        return make_authoritative_command_result(entry, MISSING_CHUNK);
    }
    if (chunk->generation_state != ChunkGenerationState::READY) {
        return make_authoritative_command_result(entry, CHUNK_NOT_READY);
    }
    if (find_active_hunt_task_for_target(animal->id) != nullptr) {
        return make_authoritative_command_result(entry, TARGET_ALREADY_ASSIGNED);
    }
    if (!player_may_order<HuntTask>(*player, "hunts_per_player", server_limits().hunts_per_player)) {
        return make_authoritative_command_result(entry, PLAYER_LIMIT_REACHED);
    }
    HuntTask* task = create_authoritative_hunt_task(player, animal);
    if (task == nullptr) {
        return make_authoritative_command_result(entry, HUNT_TASK_CREATION_FAILED);
    }
    record_task_tree_committed_change(task->id, CommittedWorldOperation::CREATE, 1);
    notify_idle_elf_of_new_task(player);
    return make_authoritative_command_outcome(entry, true, animal->id.value, NONE);
}
