// Timetable reconciliation: once per frame, before any command runs, every player's elf workers
// are brought in line with the activity the player's timetable names for the current hour. An elf
// whose activity changes has its eat or sleep task cancelled, or any other task paused back into
// the queue; an idle elf then seeks work, rests, looks for bread or looks for a bed. A failed eat
// or sleep attempt is retried 300 game seconds later.
//
// Threads: the main thread outside the window, except authoritative_game_delta, which the
// chunk-group threads call (it only reads the clock's rate).
#pragma once

#include "engine/types.h"
#include "game/entity/elf.h"

struct Player;
struct Task;

// Game seconds before a failed eat or sleep attempt is made again.
inline constexpr f64 timetable_retry_delay_s = 300.0;

// Reconciles every player but id 0, in table order; the number of elf workers reconciled.
s64 reconcile_all_player_timetables(f64 seconds);
// Reconciles the player's live elf workers in ascending id order; their number, 0 for a missing
// player or one whose timetable is not valid.
s64 reconcile_player_timetable(Player* player, f64 seconds);
// Brings one elf in line with the activity.
void elf_timetable_apply_activity(Player* player, Elf* elf, ELF_TIMETABLE_ACTIVITY activity, f64 seconds);
// Cancels the elf's eat and sleep tasks that are not its current task.
void elf_timetable_remove_stale_personal_tasks(Player* player, Elf* elf);
// Sets an elf without a task to the state with zero velocity and acceleration, journalled once.
void elf_timetable_set_idle_state(Elf* elf, ELF_STATE state);
void elf_timetable_request_sleep(Elf* elf, f64 seconds);
void elf_timetable_start_eating(Player* player, Elf* elf, f64 seconds);
// Whether the elf may work now: true without an elf, owner, player or valid timetable.
bool elf_timetable_allows_work(const Elf* elf);
// An eat or sleep task, which only the reconciliation creates and assigns.
bool task_is_personal(const Task* task);
// -1, 0 or 1.
s32 compare_u64_ids(u64 a, u64 b);
// The game seconds of a step of `real_seconds`: 0 for a step of 0 or less, and 0 at a rate of 0 or
// below.
f32 authoritative_game_delta(f32 real_seconds);
