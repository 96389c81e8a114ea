// The daily close: the economy keeps its books by game day. Each frame the main thread hands it the
// world-clock time; every day that has ended is closed once, oldest first: its final prices, its
// output, the world's wealth and each player's closing wealth are kept as final and the day is
// handed to persistence with the next open day. Only the first day closed in one call is priced
// from its trades and books; days jumped over after it (a restart whose stored open day lies days
// behind the clock) carry the prices before them.
//
// Day numbers: day 0 stands for a negative time, before the clock started; day n covers
// world-clock seconds (n - 1) x 86,400 inclusive to n x 86,400 exclusive.
//
// Main thread only, at the start of the frame, before the frame's commands and simulation.
#pragma once

#include "engine/types.h"

// The most days a start may have to close to bring its stored open day up to the clock. Play keeps
// the open day at the clock's day, or a day ahead of a clock row stored up to 30 s before the close;
// a few days behind are left by a close whose write was lost, and each costs a day's close at the
// start. A week bounds that cost, where a day far behind would close days for hours.
inline constexpr s64 economy_start_catch_up_days_max = 7;

// The economic day of a world-clock time.
s64 economy_day_from_created(f64 game_created);
// Whether a stored open day can go on from the clock's time: at most one past the time's day, where
// a later one would never be closed, and at most economy_start_catch_up_days_max behind it. A day
// before 1 counts as day 1, which the runtime opens in its place.
bool economy_open_day_fits_clock(s64 open_day, f64 world_clock_seconds);

// Closes every day before the time's day, once the runtime is initialised; before that nothing.
void economy_advance_day(f64 world_clock_seconds);
// Closes one day: carried prices when `catch_up`, else prices computed FINAL; `partial` marks the
// first day of accounting when accounting began after its start.
void economy_finalize_day(s64 day, bool partial, bool catch_up);
