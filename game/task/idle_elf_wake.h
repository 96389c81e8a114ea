// Waking idle elf workers: an idle elf worker looks for work only when something makes it seek.
// These two let a player's idle elf workers seek after the world changed so that a task may have
// become takeable: new tasks of the player, or an item kind that has just appeared, which first
// lifts the delay of the waiting hauls that need it.
//
// Threads: the main thread outside the window; the item variant also on a chunk-group thread under
// the world mutex (a felled tree's logs).
#pragma once

#include "engine/types.h"

struct Player;
enum class ITEM_TYPE : u8;

// Every idle, unassigned elf worker of the player seeks, in active-group and storage order.
void notify_idle_elf_of_new_task(Player* player);
// `notify_idle_elf_of_new_task` for every player in the players table, in its order, with one walk
// over the elf workers rather than one for each player (a generated chunk taken in).
void notify_idle_elves_of_every_player();
// Lifts the task-wide delay of every root's next subtask that is a QUEUED haul still looking for
// this item kind, and wakes the idle elf workers of the players that had one.
void notify_idle_korbu_of_available_item(ITEM_TYPE kind);
