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

// The economic day of a world-clock time.
s64 economy_day_from_created(f64 game_created);

// Closes every day before the time's day, once the runtime is initialised; before that nothing.
void economy_advance_day(f64 world_clock_seconds);
// Closes one day: carried prices when `catch_up`, else prices computed FINAL; `partial` marks the
// first day of accounting when accounting began after its start.
void economy_finalize_day(s64 day, bool partial, bool catch_up);
