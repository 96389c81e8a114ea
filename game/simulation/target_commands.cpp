#include "game/simulation/target_commands.h"

#include "game/block/block_lookups.h"
#include "game/block/tree.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/game_command_executors.h"
#include "game/simulation/player.h"
#include "game/task/active_task_lookups.h"
#include "game/task/idle_elf_wake.h"
#include "game/task/task_manager.h"
#include "game/task/woodcut_task.h"
#include "game/world/chunk.h"
#include "game/world/tilemap.h"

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
    WoodCutTask* task = create_authoritative_woodcut_task(player, tree);
    if (task == nullptr) {
        return make_authoritative_command_result(entry, WOODCUT_TASK_CREATION_FAILED);
    }
    record_task_tree_committed_change(task->id, CommittedWorldOperation::CREATE, 1);
    notify_idle_elf_of_new_task(player);
    return make_authoritative_command_outcome(entry, true, tree->id.value, NONE);
}
