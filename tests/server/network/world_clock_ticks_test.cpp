// The world clock's schedule stepped frame by frame with explicit frame times: snapshots every
// 10 s and stores every 30 s of server time, a refused store tried again each frame, and the debug
// request that sets the clock. Stores go to a real database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/simulation/world_clock.h"
#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "targets/server/adapters/network/client_lines.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/world_clock_ticks.h"
#include "targets/server/database/db_migrations.h"
#include "targets/server/runtime.h"

namespace {

struct WorldClockTicksTest : DatabaseFixture {
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(run_migrations(db).ok);
        reset_clock();
    }
    void TearDown() override {
        reset_clock();
        DatabaseFixture::TearDown();
    }
    static void reset_clock() {
        world_clock = world_clock_defaults();
        server_runtime.server_time = 0;
        server_runtime.last_clock_broadcast_time = 0;
        server_runtime.last_clock_persist_time = 0;
    }

    // One frame as the begin phase runs it: server time counts the raw time, the clock the clamped.
    static void frame(f64 raw_dt) {
        server_runtime.server_time += raw_dt;
        update_world_clock(std::min(raw_dt, 0.25));
    }
    f64 stored_seconds() { return std::stod(value("SELECT elapsed_game_seconds FROM world_clock")); }
};

// Frames of 3 s: the clock moves 15 game seconds a frame, snapshots go at 12, 24, 36, ... and
// stores at 30, 60, 90, each holding the clock of its frame.
TEST_F(WorldClockTicksTest, SnapshotsAndStoresFollowServerTime) {
    std::vector<f64> broadcasts, stores;
    for (int i = 0; i < 40; ++i) {
        f64 broadcast_before = server_runtime.last_clock_broadcast_time;
        f64 store_before = server_runtime.last_clock_persist_time;
        frame(3.0);
        if (server_runtime.last_clock_broadcast_time != broadcast_before)
            broadcasts.push_back(server_runtime.server_time);
        if (server_runtime.last_clock_persist_time != store_before) {
            stores.push_back(server_runtime.server_time);
            EXPECT_EQ(stored_seconds(), world_clock.seconds);
        }
    }
    EXPECT_EQ(broadcasts, (std::vector<f64>{12, 24, 36, 48, 60, 72, 84, 96, 108, 120}));
    EXPECT_EQ(stores, (std::vector<f64>{30, 60, 90, 120}));
    EXPECT_EQ(world_clock.seconds, world_clock_start_seconds + 40 * 15.0);
}

// While the row cannot be written every frame tries again and says so; the first store that goes
// through restarts the period at its own frame.
TEST_F(WorldClockTicksTest, ARefusedStoreIsTriedAgainEachFrameUntilOneSucceeds) {
    for (int i = 0; i < 29; ++i) frame(1.0);
    sql("ALTER TABLE world_clock RENAME TO world_clock_away");
    LogCapture capture;
    for (int i = 0; i < 3; ++i) frame(1.0);
    std::vector<std::string> lines = capture.lines();
    EXPECT_EQ(std::ranges::count_if(lines,
                                    [](const std::string& line) {
                                        return line.starts_with("[Error] [Database] World-clock persistence failed: ");
                                    }),
              3);
    EXPECT_EQ(server_runtime.last_clock_persist_time, 0);

    sql("ALTER TABLE world_clock_away RENAME TO world_clock");
    frame(1.0);
    EXPECT_EQ(server_runtime.last_clock_persist_time, 33);
    EXPECT_EQ(stored_seconds(), world_clock.seconds);
    frame(1.0);
    EXPECT_EQ(server_runtime.last_clock_persist_time, 33);
}

TEST_F(WorldClockTicksTest, WithoutADatabaseTheClockRunsButIsNeverStored) {
    db_disconnect(db);
    LogCapture capture;
    for (int i = 0; i < 40; ++i) frame(1.0);
    EXPECT_FALSE(persist_world_clock());
    EXPECT_EQ(server_runtime.last_clock_persist_time, 0);
    EXPECT_EQ(server_runtime.last_clock_broadcast_time, 40);
    EXPECT_TRUE(capture.lines().empty());
}

struct DebugClockCase {
    f64 phase;
    f64 rate;
    f64 expected_seconds;  // for a refusal, the seconds the clock had
    f64 expected_rate;
    std::string refusal;  // the start of the warning, empty when accepted
};

// An accepted change keeps the day, stores and broadcasts; a refused one changes nothing, and the
// phase is judged before the rate, so a request wrong in both gets only the phase's line.
TEST_F(WorldClockTicksTest, TheDebugRequestSetsTheTimeOfDayAndRateWithinTheirLimits) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const std::string phase_line = "[Warning] [Network] Rejected debug world-clock phase ";
    const std::string rate_line = "[Warning] [Network] Rejected debug world-clock rate ";
    const std::vector<DebugClockCase> cases = {
        {21600, 2, 86400 + 21600, 2, ""},
        {86400, 1, 86400, 1, ""},
        {0, 0, 86400, 0, ""},
        {-1, 1, 100000, 1, phase_line + "-1 from player 9;"},
        {100, 11, 100000, 1, rate_line + "11 from player 9;"},
        {-1, 11, 100000, 1, phase_line + "-1 from player 9;"},
        {86400.5, 1, 100000, 1, phase_line},
        {nan, 1, 100000, 1, phase_line},
        {100, nan, 100000, 1, rate_line},
    };
    ScopedNetworkClient client(Client_Context{nullptr, player_id{9}, nullptr});
    for (const DebugClockCase& c : cases) {
        reset_clock();
        world_clock.seconds = 100000;
        server_runtime.server_time = 5;
        reset_client_lines();
        LogCapture capture;
        handle_rpc_debug_set_world_clock(c.phase, c.rate);
        EXPECT_EQ(world_clock.seconds, c.expected_seconds) << c.phase << " " << c.rate;
        EXPECT_EQ(world_clock.rate, c.expected_rate) << c.phase << " " << c.rate;
        std::vector<std::string> lines = capture.lines();
        if (c.refusal.empty()) {
            EXPECT_TRUE(std::ranges::none_of(
                lines, [](const std::string& line) { return line.find("Rejected") != std::string::npos; }))
                << c.phase << " " << c.rate;
            EXPECT_EQ(stored_seconds(), c.expected_seconds);
            EXPECT_EQ(server_runtime.last_clock_persist_time, 5);
            EXPECT_EQ(server_runtime.last_clock_broadcast_time, 5);
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.phase << " " << c.rate;
            EXPECT_TRUE(lines[0].starts_with(c.refusal)) << lines[0];
            EXPECT_EQ(server_runtime.last_clock_persist_time, 0);
            EXPECT_EQ(server_runtime.last_clock_broadcast_time, 0);
        }
    }
}

}  // namespace
