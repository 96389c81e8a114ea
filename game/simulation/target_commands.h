// The target commands: the acting player's elf workers aimed at one named world object, a
// WoodCutTask root queued on a tree.
//
// Main thread only, in the command phase, while the chunk groups wait.
#pragma once

#include "game/simulation/authoritative_game_command.h"

struct Player;
struct Tree;
struct WoodCutTask;

AuthoritativeGameCommand make_cut_tree_target_command(world_tile tile, block_id tree);
// Refused for a tree that is gone, elsewhere, felled, or already the target of any player's task.
AuthoritativeCommandResult execute_authoritative_cut_tree_target(const QueuedGameCommand& entry);
// The stored root, or null for no player, task manager or tree. Neither records nor wakes.
WoodCutTask* create_authoritative_woodcut_task(Player* player, const Tree* tree);
