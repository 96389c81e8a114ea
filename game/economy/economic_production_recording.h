// The recording of production events: a chunk group's blocks, elf workers and workshops describe
// what they produced as an EconomicProductionEvent and record it in their group, where it waits,
// journalled as an ECONOMIC_PRODUCTION change, until the economy accepts it after the barrier.
//
// Threads: `record_economic_production_event` on a group thread records into the group of its open
// GroupJournalScope (its own journal and event list), on the main thread into the group handed; the
// event id counter is atomic, so any thread may take or raise it.
#pragma once

#include "engine/types.h"
#include "game/economy/economic_production_event.h"
#include "game/object/object.h"

struct ChunkGroup;

// Appends a line; false, the event unchanged, for a null event, no kind, a quantity below 1, a
// negative line count or an event that already has 32 lines.
bool economy_event_add_line(EconomicProductionEvent* event, ITEM_TYPE item_type, s64 quantity,
                            ECONOMIC_FLOW_DIRECTION direction);

// Records a copy of the event in the group (in the open GroupJournalScope's group instead, when
// there is one): its id (kept, raising the counter past it, or the next one), its time (a negative
// one becomes the world clock's), appended to `economic_events` and journalled as
// ECONOMIC_PRODUCTION CREATE {id, revision 1, scope that group's id} in that group's own journal.
// Answers the id; 0, nothing left behind, for a null group, producer 0, no line, or a journal that
// refuses the change.
economic_event_id record_economic_production_event(ChunkGroup* group, const EconomicProductionEvent& event);

// The event id counter: the next id (the counter starts at 1 and only grows), and raising it past a
// known id, never lowering it.
economic_event_id economy_allocate_event_id();
void economy_remember_event_id(economic_event_id known);
// Back to 1, for the economy runtime's reset: main thread, while no group thread runs.
void economy_reset_event_id();

// Takes the first event with the id out of the group's list, the later ones keeping their order;
// false for a null group or an id it does not hold.
bool economy_remove_group_event(ChunkGroup* group, economic_event_id id);
