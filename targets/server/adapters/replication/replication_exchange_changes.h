// The exchange changes: order and transaction changes go to the exchange's subscribers as soon as
// a frame's changes are consumed, not at the replication tick, so a trader sees the book move in
// the frame the trade was made.
//
// Threads: main thread only.
#pragma once

#include "game/simulation/committed_change_journal.h"

// Sends a bid or ask order change, or a new transaction, to the subscribers of the exchange the
// change's scope names; anything else, or an exchange nobody subscribes to, sends nothing.
void replicate_exchange_change(const CommittedWorldChange& change);
