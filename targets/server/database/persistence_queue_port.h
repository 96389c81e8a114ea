// The persistence adapters' reset of the dirty queues, as the database layer's cache reset calls it
// before a reload of the stored game (defined in adapters/persistence/). Main thread, while no
// other thread marks objects.
#pragma once

// Empties the five dirty queues (tasks, stockpiles, entities, item stacks, blocks), releasing their
// memory, and forgets the persistence state of every id they held: an object left marked dirty
// without being queued would never be written again.
void forget_persistence_dirty_queues();
