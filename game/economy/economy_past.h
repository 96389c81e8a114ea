// What the economy keeps of the past, and the forgetting of the rest. A closed day is final and
// stored; what is read of it from memory afterwards is narrow: the history of a snapshot (the
// records and each player's closing total of the last `economy_snapshot_history_days` closed
// days), the latest closing total of each player, and the latest final price of each kind (a
// carried price). The trades of a closed day are read by nothing once it is priced. Everything
// else of the past lives in the database alone, so that a server running for months holds what
// a young one does: a day's worth of trades and a month of days at the clock's pace would
// otherwise grow without end.
//
// What must stay true: every answer read from memory is the one a full history would give. So a
// day is kept while a snapshot may still show it, and while its write is not known to have
// committed (its rows are written from the records kept here); the newest closing wealth of a
// player and the newest final price of a kind are kept whatever their age.
//
// Main thread only.
#pragma once

#include "engine/types.h"

// Forgets the trades of every day before `day`.
void economy_forget_trades_before(s64 day);

// Forgets the closed days the economy no longer reads from memory: the days before the last
// `economy_snapshot_history_days` closed ones whose writes the persistence layer does not hold
// unfinished, save each player's newest closing wealth and each kind's newest final price.
// Runs after each close; the start-up restore reads no more than this keeps.
void economy_forget_closed_past();
