// One committed change as replication reads it: the message type its operation makes, and whether
// any player with a session watches where it happened. The tick, the destroy capture and the
// exchange sends all judge a change by these.
//
// Threads: main thread only.
#pragma once

#include "engine/packet/protocol.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/simulation/committed_change_journal.h"

// CREATE is sent as UPSERT, DESTROY as DESTROY, anything else as UPDATE.
REPLICATION_TYPE replication_type_of(CommittedWorldOperation operation);
// Whether the player has a session: only such a player is sent replication.
bool player_has_session(player_id player);
// Whether a subscriber of the chunk has a session.
bool chunk_is_watched(chunk_key key);
bool anyone_logged_in();
