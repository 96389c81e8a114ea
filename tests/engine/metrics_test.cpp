#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/metrics.h"
#include "support/log_capture.h"

namespace {

struct MetricsTest : testing::Test {
    void SetUp() override { reset_metrics(); }
    void TearDown() override { reset_metrics(); }
    LogCapture capture;
};

void add(Metric_Accumulator& accumulator, f64 ms) {
    accumulator.sum += ms;
    accumulator.count += 1;
}

}  // namespace

TEST(Metrics, ElapsedAndFormattedMilliseconds) {
    EXPECT_EQ(elapsed_ms_between(1.5, 1.0), 0.0);
    EXPECT_EQ(elapsed_ms_between(1.0, 1.25), 250.0);
    EXPECT_GE(perf_elapsed_ms(1e18), 0.0);
    EXPECT_EQ(perf_format_ms(2.5), "2.500");
    EXPECT_EQ(perf_format_ms(12.5), "12.500");
    EXPECT_EQ(perf_format_ms(0), "0.000");
    EXPECT_EQ(perf_format_ms(1.23456), "1.235");
}

TEST(Metrics, KeyHangsOnPathLineAndLabelOnly) {
    // The key folds the full path with FNV-1a from 5381, then the line by the golden-ratio product.
    u64 state = 5381;
    for (char c : std::string_view("/src/a.cpp")) {
        state ^= static_cast<u8>(c);
        state *= 0x100000001b3ull;
    }
    u32 h = static_cast<u32>(state);
    u32 expected = static_cast<u32>((static_cast<u64>(12u ^ h) * 0x9e3779b97f4a7c15ull) >> 32);
    EXPECT_EQ(metric_key({"/src/a.cpp", 12}, ""), expected);

    EXPECT_NE(metric_key({"/src/a.cpp", 12}, ""), metric_key({"/src/a.cpp", 13}, ""));
    EXPECT_NE(metric_key({"/src/a.cpp", 12}, ""), metric_key({"/src/b.cpp", 12}, ""));
    EXPECT_NE(metric_key({"/src/a.cpp", 12}, ""), metric_key({"/src/a.cpp", 12}, "chunk hydration"));
}

TEST_F(MetricsTest, AccumulatorsAreFoundAgainAndLabelledOnce) {
    Metric_Accumulator& first = metric_accumulator_for({"/src/frame.cpp", 40}, "server_publish_frame", "");
    Metric_Accumulator& again = metric_accumulator_for({"/src/frame.cpp", 40}, "another_name", "");
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(first.label, "frame.cpp:server_publish_frame:40");
    Metric_Accumulator& labelled = metric_accumulator_for({"/src/hydrate.cpp", 7}, "hydrate", "chunk hydration");
    EXPECT_EQ(labelled.label, "hydrate.cpp:hydrate:7:chunk hydration");
    // Creating many more keeps the first reference valid.
    for (u32 line = 100; line < 400; ++line) metric_accumulator_for({"/src/frame.cpp", line}, "x", "");
    EXPECT_EQ(first.label, "frame.cpp:server_publish_frame:40");
}

TEST_F(MetricsTest, ReportShowsAveragesAndStartsAfresh) {
    EXPECT_FALSE(report_all_metrics(true, 0));  // nothing timed yet
    EXPECT_TRUE(capture.lines().empty());

    Metric_Accumulator& a = metric_accumulator_for({"/src/a.cpp", 1}, "a", "");
    add(a, 2);
    add(a, 3);
    Metric_Accumulator& b = metric_accumulator_for({"/src/b.cpp", 2}, "b", "");
    add(b, 3);
    EXPECT_TRUE(report_all_metrics(true, 0));
    std::vector<std::string> captured = capture.lines();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].rfind("[Info] [Perf] metrics avg: ", 0), 0u) << captured[0];
    EXPECT_NE(captured[0].find(" a.cpp:a:1=2.5 (n=2)"), std::string::npos) << captured[0];
    EXPECT_NE(captured[0].find(" b.cpp:b:2=3 (n=1)"), std::string::npos) << captured[0];
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.sum, 0);

    // An accumulator unused since the last report shows 0.
    EXPECT_TRUE(report_all_metrics(true, 0));
    captured = capture.lines();
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_NE(captured[1].find(" a.cpp:a:1=0 (n=0)"), std::string::npos) << captured[1];
}

TEST_F(MetricsTest, UnforcedReportsComeEverySixtyFrames) {
    add(metric_accumulator_for({"/src/a.cpp", 1}, "a", ""), 1);
    EXPECT_FALSE(report_all_metrics(false, 59));
    EXPECT_TRUE(report_all_metrics(false, 60));
    EXPECT_FALSE(report_all_metrics(false, 119));
    // A forced report restarts the count.
    EXPECT_TRUE(report_all_metrics(true, 100));
    EXPECT_FALSE(report_all_metrics(false, 159));
    EXPECT_TRUE(report_all_metrics(false, 160));
}

TEST_F(MetricsTest, TimedSectionAddsItsTime) {
    MetricLocation where{};
    {
        TimedSection section("timed", "label");
        where = section.location;
    }
    Metric_Accumulator& accumulator = metric_accumulator_for(where, "timed", "label");
    EXPECT_EQ(accumulator.count, 1);
    EXPECT_GE(accumulator.sum, 0);
    EXPECT_NE(accumulator.label.find("metrics_test.cpp:timed:"), std::string::npos);
}
