// The elf update: one simulation step of one elf worker. It makes the elf hungrier (and kills it
// when it has starved), starts an assigned task by building the task kind's tree, ticks the
// running tree under the handler of the elf's state, hands a finished or failed task back to the
// task subsystem and journals the elf. It never reads the timetable: when an elf works, eats or
// sleeps is decided by the timetable reconciliation, which gives it tasks.
//
// Threads: the thread of the elf's chunk group inside the window, holding the world mutex: shared
// for `update_walking_elf`, exclusively for the rest.
#pragma once

#include "engine/types.h"

struct Elf;

// Hunger falls by one point per 360 game seconds; at 0, one health point is lost per 12 game
// seconds.
inline constexpr f32 elf_hunger_per_game_second = 1.0f / 360.0f;
inline constexpr f32 elf_starvation_per_game_second = 1.0f / 12.0f;

// One step of `dt` real seconds: at most one entity UPDATE of the elf, or its DESTROY when it
// starved. A destroyed elf is not touched.
void update(Elf& elf, f32 dt);
// The step `update` would take when the elf does nothing in it but steer on along its walk's path
// and grow hungrier without starving, taken when that is so; false, with the elf as it was,
// otherwise, and then `update` must take the step. Such a step reads the elf, its tree and the ways
// of its next tile and writes only the elf, its carried stacks' places and the thread's own
// journal, so the groups take them side by side while the world mutex is held shared.
bool update_walking_elf(Elf& elf, f32 dt);
// Ask the memory for what `update_walking_elf` will read: the lines of the elf's record, and what
// lies beyond the record (its running leaf, its path's next tile), which needs the record's lines at
// hand. Hints that change nothing.
void prefetch_walking_elf_record(const Elf& elf);
void prefetch_walking_elf(const Elf& elf);
// The hunger and starvation of one step; true when the elf changed and lives. A starving elf that
// dies has its task cancelled with "elf starved", DESTROYED set and its DESTROY journalled.
bool update_elf_hunger(Elf& elf, f32 dt);
