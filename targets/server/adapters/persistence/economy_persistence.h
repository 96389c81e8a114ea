// The economy's rows: the production events and closed days the economy hands over through its
// persistence hooks, and the pass of the frame's flush that writes them and those writes that were
// rolled back.
//
// Threads: main thread only (the hooks run in the frame's consume and day close).
//
// What must stay true: an event goes out in the frame's flush, in the batch of the goods it
// records, and a closed day (with the open day and the clock it moves on) after the events it
// counts, in the same batch; neither goes ahead of a held-back frame. A write that did not go out
// is queued for retry; an event is written from the copy taken when it was accepted, kept until its
// write has committed, so one still waiting when the economy forgets its day is written all the same.
#pragma once

#include "engine/types.h"

class Db_Frame_Flush;
struct EconomicProductionEvent;

// The production event hook: keeps a copy of the event and leaves its row to the frame's flush.
void persist_production_event(const EconomicProductionEvent& event);
// The day-close hook: leaves the closed day and the next open day, one atomic write, to the frame's
// flush.
void persist_finalized_day(s64 closed_day, s64 next_open_day);
// The unstored-day hook: whether the day was handed over and its write has not committed yet, so
// that the economy keeps the records the write (or its retry) reads.
bool economy_day_unstored(s64 closed_day);
// Writes the production events accepted since the last flush, then the days closed since, and the
// events and closed days whose writes were rolled back.
void flush_economy_persistence_retries(const Db_Frame_Flush& flush);
