// Start-up caches: before a load of the stored game, the four type registries are seeded and
// loaded, and every stored bid order and ask order, and the newest stored transactions of each
// book, are read into the main connection's caches, from which the per-exchange reads are answered
// while they are loaded (the caches and their records live with their rows: the order and
// transaction files). The reset empties all of that again, with the persistence dirty queues,
// before the debug world reset reloads.
//
// Main thread, while no other thread uses the connection (start-up before the chunk-group threads
// and workers run; the world reset after they stopped, inside a synchronous barrier), so the reset
// clears the dirty queues without their lock.
#pragma once

#include "targets/server/database/db_result.h"

struct Db_Connection;

// Seeds entity, block, item and task types, then reads the bid order, ask order and transaction
// caches, stopping at the first failure and returning its error; what loaded before it stays.
// Sets the loaded flag and logs "startup.cache loaded ..." (verbose) when every step succeeded.
Db_Status db_load_startup_caches(Db_Connection& connection);
// Whether the three caches hold the stored rows.
bool db_startup_caches_loaded();
// Empties the registries, the three caches and the five dirty queues, releasing their memory, and
// clears every loaded flag. Sends nothing.
void db_reset_runtime_caches(Db_Connection& connection);
