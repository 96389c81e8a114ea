// Personal tasks: the eat and sleep roots that the timetable code makes for one elf worker and
// assigns to it directly (task seeking passes over them). Neither creator journals anything or
// wakes anyone: the caller assigns the task and records its tree.
//
// Threads: the main thread outside the window (timetable reconciliation).
#pragma once

#include "engine/vector_math.h"
#include "game/object/ids.h"

struct Bed;
struct Elf;
struct EatTask;
struct Player;
struct SleepTask;

// The elf's eat task for the food stack, at the tile; null without a player, its task manager, an
// elf or a stack id.
EatTask* create_authoritative_eat_task(Player* player, const Elf* elf, item_id food, world_tile tile);
// The elf's sleep task in the bed, at the bed's tile; null without a player, its task manager, an
// elf or a bed.
SleepTask* create_authoritative_sleep_task(Player* player, const Elf* elf, const Bed* bed);
