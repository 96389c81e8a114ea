// The exchange projection: what follows when a player's goods at an exchange changed. Each of the
// owner's stacks there is mirrored into the economy's holdings and, while live, marked for storing;
// then the owner is sent the new picture of its goods at that exchange.
//
// Main thread only, while the frame's committed changes are consumed.
#pragma once

#include "game/simulation/committed_change_journal.h"

// For an EXCHANGE_ASSETS change (owner in `id`, exchange in `scope_id`); any other kind is ignored.
// A missing exchange is logged and skipped.
void project_server_exchange_change(const CommittedWorldChange& change);
