// A migrated test database for the game-state tables: the schema of every migration, the type
// registries seeded, the start-up caches empty and not loaded, and helpers that add the users
// the rows refer to and drive the pipeline through one frame's flush. Test thread only.
#pragma once

#include <optional>
#include <string>

#include "engine/types.h"
#include "support/database_fixture.h"
#include "support/test_frame_flush.h"

struct GameTablesFixture : DatabaseFixture {
    std::optional<TestFrameFlush> open_flush;

    void SetUp() override;
    void TearDown() override;

    // A user and its subscription with that id, behind the server's back.
    void add_user(u64 id);
    // A block row (an exchange's, for the order and transaction rows) with that id.
    void add_block(u64 id);
    // Fails the statements of `table` whose row matches `condition` (SQL on NEW, such as
    // "NEW.volume = 13"), from a trigger: a write that the database refuses.
    void refuse_rows(const std::string& table, const std::string& condition);

    // Starts the pipeline once, then opens a flush as the persistence frame does.
    void begin_flush();
    // Ends it, closes the frame's batch with a sync and waits until it is answered; answers the
    // drain, false also when the last batch
    // rolled back.
    bool end_flush();
};
