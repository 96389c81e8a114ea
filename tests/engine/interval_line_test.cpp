#include <gtest/gtest.h>

#include <vector>

#include "engine/interval_line.h"
#include "engine/interval_line_table.h"

TEST(IntervalLine, SaysTheFirstAtOnceThenOneLinePerIntervalForAllItCounted) {
    IntervalLine line;
    struct Step {
        f64 now_s;
        s64 times;  // what the line stands for, 0 when unsaid
    };
    const std::vector<Step> steps{{100, 1}, {101, 0}, {105, 0}, {109.9, 0}, {110, 4}, {111, 0}, {130, 2}, {125, 1}};
    for (const Step& step : steps) EXPECT_EQ(interval_line_due(line, step.now_s, 10), step.times) << step.now_s;
}

// A table of lines by key forgets the keys that are gone once their interval is over, and keeps
// the others however many intervals pass: a gone key that is back within its interval stays unsaid.
TEST(IntervalLineTable, ForgetsTheLinesOfGoneKeysOnceTheirIntervalIsOver) {
    IntervalLineTable<u64> table;
    auto gone = [](u64 key) { return key % 2 == 1; };
    for (u64 key = 1; key <= 1000; ++key)
        EXPECT_EQ(interval_line_due(interval_line_of(table, key, 100, 10, gone), 100, 10), 1);
    EXPECT_EQ(table.lines.size(), 1000u);

    EXPECT_EQ(interval_line_due(interval_line_of(table, u64{3}, 105, 10, gone), 105, 10), 0);
    EXPECT_EQ(table.lines.size(), 1000u);  // within the interval: no sweep, and 3 stays unsaid

    EXPECT_EQ(interval_line_due(interval_line_of(table, u64{2}, 111, 10, gone), 111, 10), 1);
    EXPECT_EQ(table.lines.size(), 500u);  // every odd key is gone
    for (u64 key = 2; key <= 1000; key += 2) EXPECT_TRUE(table.lines.contains(key)) << key;
}
