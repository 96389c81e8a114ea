// Craft scheduling: once a frame every built, idle workshop's first waiting craft order becomes a
// craft task tree for the workshop's owner (a CraftTask root with one CraftHaulTask child per
// input kind the workshop does not yet hold in full) and the order becomes INPROGRESS.
//
// Threads: the main thread, after the game commands of the frame and before the group threads'
// step.
#pragma once

#include "engine/types.h"

struct Player;
struct Workshop;
struct CraftOrder;
struct CraftTask;
struct TaskManager;

// The number of craft task trees this call queued; at most one per workshop.
s64 schedule_authoritative_workshop_crafts();
// The stored root of a new tree for the order, or null with nothing left behind.
CraftTask* create_authoritative_craft_task_tree(Player* player, Workshop* workshop, const CraftOrder* order);
// Takes an unpublished tree out of the manager again; false when a record could not be removed.
bool rollback_authoritative_craft_task_tree(TaskManager* manager, CraftTask* root);
