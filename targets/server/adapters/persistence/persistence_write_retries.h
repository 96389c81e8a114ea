// The write retries the frame's flush answers itself: writes the pipeline handed back that are
// written again from what memory holds now (contracts, the camera, the starting-bundle flag, the
// world clock), and the task and entity deletes sent again.
//
// Threads: main thread only.
//
// What must stay true: a retry that cannot be sent now is queued again, never dropped, unless what
// it would write is gone (a player that left, an upsert overtaken by its block's destroy).
#pragma once

#include <vector>

#include "engine/types.h"
#include "game/object/ids.h"

struct Db_Connection;

// Takes the write retries: contracts join `contracts` (written whole again with this frame's), the
// user rows and the clock are written now, the upsert of a block whose destroy overtook it is
// dropped; the rest are queued again for their own passes.
void route_write_retries(Db_Connection& connection, std::vector<player_contract_id>& contracts);

struct DeleteCounts {
    s64 sent = 0;
    s64 never_submitted = 0;
};

// Sends again the task and entity deletes that did not commit.
DeleteCounts write_delete_retries(Db_Connection& connection);
