// The target commands: the acting player's elf workers aimed at one named world object, a
// WoodCutTask root queued on a tree, a MineOreTask root on an iron-ore block, or a HuntTask root on
// an animal. A player that keeps its share of the kind already is PLAYER_LIMIT_REACHED, after the
// target's own checks.
//
// Main thread only, in the command phase, while the chunk groups wait.
#pragma once

#include "game/simulation/authoritative_game_command.h"

struct Player;
struct Entity;
struct HuntTask;
struct IronOre;
struct MineOreTask;
struct Tree;
struct WoodCutTask;

AuthoritativeGameCommand make_cut_tree_target_command(world_tile tile, block_id tree);
// Refused for a tree that is gone, elsewhere, felled, or already the target of any player's task.
AuthoritativeCommandResult execute_authoritative_cut_tree_target(const QueuedGameCommand& entry);
// The stored root, or null for no player, task manager or tree. Neither records nor wakes.
WoodCutTask* create_authoritative_woodcut_task(Player* player, const Tree* tree);

AuthoritativeGameCommand make_mine_ore_target_command(world_tile tile, block_id ore);
// Refused for ore that is gone, elsewhere or used up, or that one of the acting player's own active
// tasks already mines (another player's does not refuse it).
AuthoritativeCommandResult execute_authoritative_mine_ore_target(const QueuedGameCommand& entry);
MineOreTask* create_authoritative_mine_ore_task(Player* player, const IronOre* ore);

AuthoritativeGameCommand make_hunt_target_command(entity_id animal);
// Refused for an animal that is not huntable, stands in a chunk not loaded or not ready, or is
// already any player's quarry. The task keeps the tile the animal stood on.
AuthoritativeCommandResult execute_authoritative_hunt_target(const QueuedGameCommand& entry);
HuntTask* create_authoritative_hunt_task(Player* player, const Entity* animal);
