// The economy persistence port: what the economy hands to the server's persistence layer, which
// installs its hooks at start-up. With none installed (a world stepped in a test, or a server
// without a database) each call does nothing, so the economy never depends on the server to link.
// The writes are fire and forget here: a failed one is queued and retried by the persistence layer
// without touching the economy's memory. A closed day is written from the economy's records, so the
// economy asks before it forgets one whether its write is still unfinished.
//
// Main thread only; the hooks are installed before the first frame.
#pragma once

#include "engine/types.h"

struct EconomicProductionEvent;

struct EconomyPersistenceHooks {
    void (*persist_production_event)(const EconomicProductionEvent& event) = nullptr;
    void (*persist_finalized_day)(s64 closed_day, s64 next_open_day) = nullptr;
    bool (*day_unstored)(s64 closed_day) = nullptr;
};

void set_economy_persistence_hooks(const EconomyPersistenceHooks& hooks);

// A newly accepted production event, with its lines.
void economy_persist_production_event_for_target(const EconomicProductionEvent& event);
// A closed day: the writer reads its final prices, its record and every player's closing wealth
// from the economy runtime, and moves the stored open day on to `next_open_day`, in one write.
void economy_persist_finalized_day_for_target(s64 closed_day, s64 next_open_day);
// Whether the closed day was handed over and its write has not committed yet; false with no hook.
bool economy_day_unstored_for_target(s64 closed_day);
