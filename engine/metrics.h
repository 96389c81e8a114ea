// Timing metrics: how long the sections of a frame take. A timed section adds its milliseconds to a
// named `Metric_Accumulator`, and `report_all_metrics` logs the average of each now and then and
// starts them afresh. Main thread only: the table is not guarded.
//
//   {
//       TimedSection section("server_publish_frame");
//       ...body...
//   }   // the elapsed milliseconds go to the section's accumulator here
//
// A section is identified by its source location (full file path and line) and an optional extra
// label; its name is only part of the text shown. Two sections whose keys collide share one
// accumulator and the label of the first.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "engine/types.h"

struct Metric_Accumulator {
    std::string label;  // fixed at creation
    f64 sum = 0;        // milliseconds
    s64 count = 0;
};

// Where a timed section is declared.
struct MetricLocation {
    std::string_view file;  // full path
    u32 line = 0;
};

constexpr MetricLocation metric_location(std::source_location where = std::source_location::current()) {
    return {where.file_name(), where.line()};
}

// Milliseconds from start to end, both in seconds; 0 when the clock was read out of order.
f64 elapsed_ms_between(f64 start_s, f64 end_s);
// Milliseconds from start (seconds since process start on the monotonic clock) to now.
f64 perf_elapsed_ms(f64 start_s);
// Fixed notation with exactly three decimals: 12.5 gives "12.500".
std::string perf_format_ms(f64 ms);

u32 metric_key(MetricLocation location, std::string_view extra_label);
// The section's accumulator, created on first use; it is never freed, so the reference stays valid.
Metric_Accumulator& metric_accumulator_for(MetricLocation location, std::string_view name,
                                           std::string_view extra_label);

// Logs "metrics avg: label=average (n=count) ..." (verbose only, PERF) and zeroes every accumulator.
// Unless forced, at most once every 60 frames; never when no section has run yet. `frame_counter`
// is the number of finished frames. True when the line was written.
bool report_all_metrics(bool force, s64 frame_counter);

// Forgets every accumulator and the last report frame (tests).
void reset_metrics();

// Times the scope it lives in: the clock is read at construction and destruction, and the elapsed
// milliseconds are added to the accumulator of the place where it was constructed.
struct TimedSection {
    explicit TimedSection(std::string_view name, std::string_view extra_label = {},
                          std::source_location where = std::source_location::current());
    ~TimedSection();
    TimedSection(const TimedSection&) = delete;
    TimedSection& operator=(const TimedSection&) = delete;

    MetricLocation location;
    std::string_view name;
    std::string_view extra_label;
    f64 start_s = 0;
};
