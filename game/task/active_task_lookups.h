// Active-task lookups: the task, of any player, that already works on a target, so that one target
// never gets a second active task (QUEUED, ASSIGNED or RUNNING). Each answers through the task
// storages' index by target, not by walking the tasks; when several active tasks share a target
// (which the commands prevent) the first stored wins.
//
// Threads: the main thread, outside the chunk-group window.
#pragma once

#include "game/object/ids.h"

struct Block;
struct BuildTask;
struct CraftTask;
struct GatherTask;
struct HuntTask;
struct MineOreTask;
struct ReapTask;
struct SowTask;
struct TaskManager;
struct WoodCutTask;

// Null for a target id of 0 and when no player's task is active on it.
WoodCutTask* find_active_woodcut_task_for_tree(block_id tree);
MineOreTask* find_active_mine_ore_task_for_ore(block_id ore);
HuntTask* find_active_hunt_task_for_target(entity_id target);
GatherTask* find_active_gather_task_for_bush(block_id bush);
ReapTask* find_active_reap_task_for_wheat(block_id wheat);
SowTask* find_active_sow_task_for_wheat(block_id wheat);
// The player's active craft task for that order at that workshop; null when the player or its
// manager is missing.
CraftTask* find_active_craft_task_for_order(player_id player, block_id workshop, craftorder_id order);
// The manager's active BuildTask for the block (its owner, id and tile); further matches are logged
// as duplicates and left alone.
BuildTask* find_active_build_task_for_block(TaskManager* manager, const Block* block);
