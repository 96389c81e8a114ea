#include <gtest/gtest.h>

#include <vector>

#include "engine/interval_line.h"

TEST(IntervalLine, SaysTheFirstAtOnceThenOneLinePerIntervalForAllItCounted) {
    IntervalLine line;
    struct Step {
        f64 now_s;
        s64 times;  // what the line stands for, 0 when unsaid
    };
    const std::vector<Step> steps{{100, 1}, {101, 0}, {105, 0}, {109.9, 0}, {110, 4}, {111, 0}, {130, 2}, {125, 1}};
    for (const Step& step : steps) EXPECT_EQ(interval_line_due(line, step.now_s, 10), step.times) << step.now_s;
}
