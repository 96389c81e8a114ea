// The economy's rows: the production events and closed days the economy hands over through its
// persistence hooks, and the pass of the frame's flush that writes the events and those writes
// that were rolled back.
//
// Threads: main thread only (the hooks run in the frame's consume and day close).
//
// What must stay true: an event goes out in the frame's flush, in the batch of the goods it
// records, never ahead of a held-back frame; a write that did not go out is queued for retry, and
// a retry writes what the economy holds now, so an event no longer accepted is not written.
#pragma once

#include "engine/types.h"

struct EconomicProductionEvent;

// The production event hook: leaves the event's row to the frame's flush.
void persist_production_event(const EconomicProductionEvent& event);
// The day-close hook: the closed day and the next open day in one atomic write.
void persist_finalized_day(s64 closed_day, s64 next_open_day);
// Writes the production events accepted since the last flush, and the events and closed days
// whose writes were rolled back.
void flush_economy_persistence_retries();
