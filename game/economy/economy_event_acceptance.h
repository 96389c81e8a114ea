// The acceptance of production events: the main thread's end of their road. An event recorded in a
// chunk group during the simulation waits in the group's list, journalled as an
// ECONOMIC_PRODUCTION change, until the frame's commit accepts it into the economy (and hands it to
// persistence) and takes it out of the group. The start-up restore accepts the stored events of
// the open day the same way, without writing them again.
//
// Main thread only, outside the chunk-group window.
#pragma once

#include "engine/types.h"
#include "game/economy/economic_production_event.h"
#include "game/economy/economy_runtime.h"

struct ChunkGroup;

// Keeps a copy of the event under its id and raises the id counter past it; with `persist` the
// event is handed to the persistence port. True, nothing changed, for an id already accepted.
// False for id 0, producer 0, or a time before the accounting epoch (or NaN).
bool economy_accept_production_event(const EconomicProductionEvent& event, bool persist);

enum class EconomyEventCommit : u8 {
    ACCEPTED = 0,
    LEFT_OUT = 1,  // from before the accounting epoch: the economy does not count it
};

// The commit of one journalled ECONOMIC_PRODUCTION change of `group`: accepts the event (persisted)
// and removes it from the group's list. An event from before the accounting epoch (the world clock
// set back behind it) is left out of the economy instead, with a warning, and removed all the same;
// the goods it made stay where they are. An event the group does not hold, or one without id or
// producer, is a broken invariant: fatal ("server economic event commit failed id=%").
EconomyEventCommit economy_commit_group_production_event(ChunkGroup* group, economic_event_id id);

// Forgets the accepted events of every day before `day`. A closed day's measures are kept in its
// record; its events would otherwise stay for the life of the process, where a restart keeps only
// the open day's. The close keeps the day it has just closed for one more day; the persistence
// layer keeps its own copy of an event until the event's row has committed, however long that takes.
void economy_forget_events_before(s64 day);

// The accepted event with that id; null when it is not (or no longer) there. Valid until the next
// accept or reset.
const EconomyAcceptedEvent* economy_find_accepted_event(economic_event_id id);
