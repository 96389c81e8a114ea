// The world clock's schedule stepped frame by frame with explicit frame times: snapshots every
// 10 s and stores every 30 s of server time, a refused store tried again each frame, and the debug
// request that sets the clock: served to local peers only, one setting a frame, stored a second
// apart at most. Stores go to a real database.
#include <enet/enet.h>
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
        local.address.host = ENET_HOST_TO_NET_32(0x7F000001);
        stranger.address.host = ENET_HOST_TO_NET_32(0xC0A80001);
    }
    void TearDown() override {
        reset_clock();
        DatabaseFixture::TearDown();
    }
    static void reset_clock() {
        forget_world_clock_setting();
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
    // Counts the clock's rows as the database writes them.
    void count_stores() {
        sql("CREATE TABLE clock_writes (n bigint NOT NULL); INSERT INTO clock_writes VALUES (0)");
        sql("CREATE FUNCTION count_clock_write() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN UPDATE clock_writes SET n = n + 1; RETURN NEW; END $$");
        sql("CREATE TRIGGER clock_written AFTER INSERT OR UPDATE ON world_clock FOR EACH ROW EXECUTE FUNCTION "
            "count_clock_write()");
    }
    s64 stores() { return std::stoll(value("SELECT n FROM clock_writes")); }

    // The server's ends of a loopback connection and of one from elsewhere.
    ENetPeer local{};
    ENetPeer stranger{};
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
    ScopedNetworkClient client(Client_Context{&local, player_id{9}, nullptr});
    for (const DebugClockCase& c : cases) {
        reset_clock();
        world_clock.seconds = 100000;
        server_runtime.server_time = 5;
        reset_client_lines();
        LogCapture capture;
        handle_rpc_debug_set_world_clock(c.phase, c.rate);
        apply_world_clock_setting();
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

// Whoever sends them, a frame's settings come to one: the last accepted is applied, stored once and
// broadcast once when the frame applies it, and nothing of the earlier ones shows. A setting the
// reset forgot is not applied.
TEST_F(WorldClockTicksTest, AFrameAppliesStoresAndBroadcastsOnlyItsLastSetting) {
    count_stores();
    world_clock.seconds = 100000;
    server_runtime.server_time = 5;
    ENetPeer other_local{};
    other_local.address.host = ENET_HOST_TO_NET_32(0x7F000002);
    {
        ScopedNetworkClient first(Client_Context{&local, player_id{9}, nullptr});
        handle_rpc_debug_set_world_clock(3600, 2);
    }
    {
        ScopedNetworkClient second(Client_Context{&other_local, player_id{10}, nullptr});
        handle_rpc_debug_set_world_clock(7200, 3);
        handle_rpc_debug_set_world_clock(-1, 4);  // refused: the one before stands
    }
    EXPECT_EQ(world_clock.seconds, 100000) << "a setting took effect before the frame applied it";
    EXPECT_EQ(stores(), 0);

    apply_world_clock_setting();
    EXPECT_EQ(world_clock.seconds, 86400 + 7200);
    EXPECT_EQ(world_clock.rate, 3);
    EXPECT_EQ(stores(), 1);
    EXPECT_EQ(stored_seconds(), 86400 + 7200);
    EXPECT_EQ(server_runtime.last_clock_broadcast_time, 5);

    apply_world_clock_setting();
    EXPECT_EQ(stores(), 1) << "a frame without a setting stored the clock";

    ScopedNetworkClient client(Client_Context{&local, player_id{9}, nullptr});
    handle_rpc_debug_set_world_clock(0, 1);
    forget_world_clock_setting();
    apply_world_clock_setting();
    EXPECT_EQ(world_clock.rate, 3);
}

// A setting within a second of the last store is applied and broadcast at once, and stored by the
// first frame a second after that store; a setting after the spacing is stored at once.
TEST_F(WorldClockTicksTest, SettingsInQuickSuccessionAreStoredASecondApart) {
    count_stores();
    ScopedNetworkClient client(Client_Context{&local, player_id{9}, nullptr});
    server_runtime.server_time = 5;
    handle_rpc_debug_set_world_clock(3600, 0);
    apply_world_clock_setting();
    EXPECT_EQ(stores(), 1);

    frame(0.5);
    handle_rpc_debug_set_world_clock(7200, 0);
    apply_world_clock_setting();
    EXPECT_EQ(world_clock.seconds, 7200);
    EXPECT_EQ(server_runtime.last_clock_broadcast_time, 5.5);
    EXPECT_EQ(stores(), 1);
    EXPECT_EQ(stored_seconds(), 3600);

    frame(0.4);
    EXPECT_EQ(stores(), 1);
    frame(0.1);
    EXPECT_EQ(stores(), 2);
    EXPECT_EQ(stored_seconds(), 7200);
    frame(1.0);
    EXPECT_EQ(stores(), 2) << "a stored setting was stored again";

    handle_rpc_debug_set_world_clock(10800, 0);
    apply_world_clock_setting();
    EXPECT_EQ(stores(), 3);
    EXPECT_EQ(stored_seconds(), 10800);
}

// A peer that is not local changes nothing, and its settings cost the log one line an interval,
// which names its address and counts them; the first is said at once.
TEST_F(WorldClockTicksTest, SettingsOfAPeerThatIsNotLocalAreDroppedWithOneLineAnInterval) {
    count_stores();
    ScopedNetworkClient client(Client_Context{&stranger, player_id{9}, nullptr});
    server_runtime.server_time = 5;
    reset_client_lines();
    LogCapture capture;
    for (int i = 0; i < 100; ++i) {
        handle_rpc_debug_set_world_clock(3600, 0);
        apply_world_clock_setting();
    }
    EXPECT_EQ(world_clock.seconds, world_clock_start_seconds);
    EXPECT_EQ(world_clock.rate, 1);
    EXPECT_EQ(stores(), 0);
    EXPECT_EQ(server_runtime.last_clock_broadcast_time, 0);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[Warning] [Network] Dropped the debug world-clock setting of player 9, whose peer is not local; 1 "
              "dropped from 192.168.0.1 since the last line.\n");
}

}  // namespace
