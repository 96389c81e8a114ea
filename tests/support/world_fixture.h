// A world store for one test: the global `tilemap` initialised with fresh id counters and eight
// waiting group threads, and torn down again afterwards (threads joined, chunks unloaded, groups
// emptied, everything back to the zero state), so tests do not see one another's chunks.
#pragma once

#include <gtest/gtest.h>

#include "game/simulation/id_counters.h"
#include "game/world/tilemap.h"

// A READY chunk of grass at the key, joined to a group as integration does.
Chunk& world_fixture_ready_chunk(chunk_key key);

struct WorldFixture : ::testing::Test {
    IdCounters ids;

    void SetUp() override;
    void TearDown() override;

    Chunk& ready_chunk(chunk_key key) { return world_fixture_ready_chunk(key); }
};

// The same set-up and teardown for a test that is not a fixture (a benchmark, a plain function).
void world_fixture_set_up(IdCounters& ids);
void world_fixture_tear_down();
