// The frame's arithmetic: the clamp of the frame time, the replication tick that runs at most once a
// frame, the heartbeat schedule, and the bounds of the receive phase.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "targets/server/frame_loop.h"

TEST(FrameSchedule, TheSimulationAdvancesAtMostAQuarterSecondAFrame) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const struct {
        f64 raw, clamped;
    } cases[] = {{0.01, 0.01}, {0.25, 0.25}, {0.4, 0.25}, {nan, 0.25}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(frame_clamp_dt(c.raw), c.clamped) << c.raw;
}

// Replays the accumulator of the publish phase over frames of the given raw times; the ticks of
// each frame (never more than one).
std::vector<int> replication_ticks(const std::vector<f64>& raw_times, f64& accumulator) {
    std::vector<int> ticks;
    for (f64 raw : raw_times) {
        accumulator += frame_clamp_dt(raw);
        int tick = replication_tick_due(accumulator, 0.1) ? 1 : 0;
        if (tick) accumulator -= 0.1;
        ticks.push_back(tick);
    }
    return ticks;
}

TEST(FrameSchedule, ReplicationTicksOnlyAboveTheIntervalAndOnceAFrame) {
    EXPECT_FALSE(replication_tick_due(0.1, 0.1));
    EXPECT_TRUE(replication_tick_due(0.1000001, 0.1));

    // A 0.4 s stall adds 0.25: it ticks in that frame and the next, not twice in one.
    f64 accumulator = 0;
    EXPECT_EQ(replication_ticks({0.4, 0, 0}, accumulator), (std::vector<int>{1, 1, 0}));
    EXPECT_NEAR(accumulator, 0.05, 1e-12);
}

TEST(FrameSchedule, TheHeartbeatFallsDueOnServerTime) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    EXPECT_FALSE(heartbeat_due(1.0, 0));
    EXPECT_TRUE(heartbeat_due(1.001, 0));
    EXPECT_TRUE(heartbeat_due(nan, 0));
}

TEST(FrameSchedule, TheReceivePhaseEndsTenMillisecondsInOrAfter4096Events) {
    const struct {
        f64 elapsed_ms;
        s64 events;
        bool continues;
        u32 wait_ms;
    } cases[] = {
        {0, 0, true, 10},  {9.2, 12, true, 1}, {10, 1, false, 0},
        {25, 0, false, 0}, {1, 4095, true, 9}, {1, 4096, false, 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(receive_phase_continues(c.elapsed_ms, c.events), c.continues) << c.elapsed_ms << " " << c.events;
        EXPECT_EQ(receive_phase_wait_ms(c.elapsed_ms), c.wait_ms) << c.elapsed_ms;
    }
}
