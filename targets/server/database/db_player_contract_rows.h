// Player contract rows: a contract between a liege and a vassal is one row of `player_contracts`
// and one row of `player_contract_terms` per term in use, at its index. A write replaces the row and
// every term row; the load reads back, with their terms, the contracts the contract table keeps.
//
// Main thread, on the main connection. With the pipeline active a write is queued at once into the
// open batch (there is no deferral) and commits or rolls back with it; a write of a rolled-back
// batch goes to the write retry list as "upsert" "player_contracts", whose pass writes the contract
// again from the contract table. Outside pipeline mode a write runs blocking in one transaction, so
// a failure leaves the stored terms as they were. The read is blocking.
#pragma once

#include <vector>

#include "engine/types.h"
#include "game/economy/player_contract.h"
#include "targets/server/database/db_status.h"

struct Db_Connection;

// The row, then the delete of every term row, then one insert per term below `term_count`, all
// with the contract id as row id. Refused, nothing sent: no contract ("upsert.player_contracts null
// contract"), a term text that the column cannot hold exactly (not UTF-8, or a byte 0). Otherwise
// the first statement that fails ends the write with its error.
Db_Status db_upsert_player_contract(Db_Connection& connection, const PlayerContract* contract);

struct Db_Player_Contracts {
    Db_Status status;
    std::vector<PlayerContract> contracts;  // ascending id
};
// The contracts a start keeps, with their terms: every PENDING and ACTIVE one, and each ended one
// (any other status) that is among the newest `ended_per_player` ended contracts, by id, of its
// liege and of its vassal; the older ended rows stay stored and are not read. A term row whose index is outside 0..15
// or whose contract has no row is passed over; a gap in the indexes leaves a default term, counted in `term_count`; a
// text over 256 bytes keeps its first 256 bytes, cut back to a whole UTF-8 character. A contract row that cannot be
// restored is skipped with a warning and left in the table.
Db_Player_Contracts db_read_player_contracts(Db_Connection& connection, s64 ended_per_player);
