// The frame work line: the percentiles are nearest-rank over every frame of the window, and a frame
// counts as over the budget only past 16 ms of work.
#include <gtest/gtest.h>

#include <vector>

#include "targets/server/frame_work_stats.h"

namespace {

TEST(FrameWorkStats, PercentilesAreNearestRankOverEveryFrame) {
    struct Case {
        std::vector<f64> values;
        f64 q;
        f64 expected;
    };
    const std::vector<Case> cases{
        {{}, 0.99, 0}, {{7}, 0.99, 7}, {{5, 1, 4, 2, 3}, 0.5, 3}, {{5, 1, 4, 2, 3}, 0.0, 1}, {{5, 1, 4, 2, 3}, 1.0, 5},
    };
    for (Case c : cases) EXPECT_EQ(frame_work_percentile(c.values, c.q), c.expected) << c.q;

    // 99 quick frames and one slow one: the slow frame is the 100th percentile, not the 99th.
    std::vector<f64> frames(99, 2.0);
    frames.push_back(40.0);
    EXPECT_EQ(frame_work_percentile(frames, 0.99), 2.0);
}

TEST(FrameWorkStats, SummaryCountsOnlyFramesPastTheBudget) {
    FrameWorkWindow window;
    window.work_ms = {1.0, 16.0, 16.5, 30.0};
    window.real_s = 10.0;
    window.simulated_s = 9.5;
    EXPECT_EQ(frame_work_summary(window),
              "frame work: frames=4 p50_ms=16.000 p99_ms=30.000 max_ms=30.000 over_16ms=2 real_s=10.000 "
              "simulated_s=9.500");
}

}  // namespace
