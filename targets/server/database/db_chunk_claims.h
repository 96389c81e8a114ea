// Chunk claim rows: the home chunk of every player in `chunk_claims`, in the order in which homes
// were handed out along the claim spiral. A claim is only ever inserted: a second claim of the same
// chunk, owner or spiral index fails on the key or a unique index and leaves the first in place.
//
// Main thread, on the main connection: the insert at login runs inside a synchronous barrier (so
// its failure is known at once), the read before the pipeline starts.
#pragma once

#include <vector>

#include "game/world/home_claims.h"
#include "targets/server/database/db_result.h"

struct Db_Connection;

struct Db_Chunk_Claims {
    Db_Status status;
    std::vector<ChunkClaim> claims;  // ascending spiral index
};

// "create" "chunk_claims" with the owner id as row id; queued when the pipeline is active.
Db_Status db_insert_chunk_claim(Db_Connection& connection, const ChunkClaim& claim);
// Every claim in ascending spiral index; a row that cannot be restored (a negative owner, a spiral
// index outside 0..home_claim_last_spiral_index) is skipped with a warning.
Db_Chunk_Claims db_read_chunk_claims(Db_Connection& connection);
