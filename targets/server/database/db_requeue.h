// The requeue of pipelined writes that did not commit: a statement that failed, one that the server
// skipped after an earlier failure of its batch, and every other statement of a batch that was
// rolled back. Each goes back to the queue or retry list it came from, by its operation and table,
// so that the persistence flush writes it again from what memory holds then. Nothing is retried
// here directly. Main thread, inside the pump.
#pragma once

#include "targets/server/database/db_pending_result.h"

struct Db_Connection;
struct Stockpile;

// True when the write went back to a queue; false when nothing is left to write (the object is gone,
// and its own delete is a write of its own) or the pair is not one this layer knows.
bool db_requeue_pending_write(Db_Connection& connection, const Db_Pending_Result& entry);

// Marks the stockpile's stored copy stale and queues its id once per dirty period; nothing for null
// or a stockpile that is dirty already. Main thread.
void stockpile_mark_db_dirty(const Stockpile* stockpile);
