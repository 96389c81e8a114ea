// The destroy capture: a destroyed object's item, written when its destroy is consumed, while the
// object still stands in storage, and sent at the next replication tick, by which time the object
// may have left storage.
//
// Threads: main thread only.
//
// What must stay true: only a destroy that a player with a session could see is captured (a stack
// no client was shown needs none), and the tick takes each capture at most once and forgets what
// it did not send.
#pragma once

#include <optional>
#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/object.h"
#include "game/simulation/committed_change_journal.h"

// A destroy's item, written while its object was still in storage.
struct CapturedDestroy {
    OBJECT_TYPE object = OBJECT_TYPE::NONE;
    std::vector<u8> bytes;
    chunk_key key{};
    bool to_everyone = false;
};

// Writes the destroyed object's item, when anyone watches it, and keeps it for the tick.
void capture_destroy(const CommittedWorldChange& change);
// The item captured for this destroy, taken out; nothing when none was.
std::optional<CapturedDestroy> take_captured_destroy(const CommittedWorldChange& change);
// Drops every capture (the end of a tick, a world reset).
void forget_captured_destroys();
