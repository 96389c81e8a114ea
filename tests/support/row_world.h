// A database and a world for the row tests: the test database migrated with its kinds seeded, the
// world store with fresh counters, and players with task managers. `restart` tears the world down
// and builds it again on the same database, so what a test wrote is read back by a world that
// never saw it. Test thread only.
#pragma once

#include <memory>
#include <string_view>

#include "game/simulation/id_counters.h"
#include "game/world/tilemap.h"
#include "support/database_fixture.h"

struct LogCapture;
struct Player;

// Whether a caught line holds the text.
bool any_line_contains(const LogCapture& capture, std::string_view text);

struct RowWorldFixture : DatabaseFixture {
    std::unique_ptr<IdCounters> ids;

    void SetUp() override;
    void TearDown() override;

    // Drops every chunk, entity, stack, stockpile and player and the persistence state, and starts
    // the world store afresh with new counters. The database and its registries stay.
    void restart();
    // A READY chunk of grass at the key, in a group as integration puts it.
    Chunk& ready_chunk(chunk_key key);
    // A users row (and its subscription) for the id, and a player with an empty task manager.
    Player& add_player(player_id id);
    // The persistence flush in small, pipelined: every dirty block, entity, stack and task written
    // from memory inside the frame flush and marked saved, one sync, the results pumped; repeated
    // until a drain leaves nothing dirty and nothing to retry. False when that does not happen
    // within `rounds` (a row that keeps failing, a lost connection).
    bool flush_until_clean(s32 rounds = 8);
};
