#include "engine/metrics.h"

#include <memory>

#include <fmt/format.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/log.h"
#include "engine/platform/clock.h"

namespace {

constexpr u64 fnv_prime = 0x100000001b3ull;
constexpr u64 golden_ratio = 0x9e3779b97f4a7c15ull;
constexpr s64 report_interval_frames = 60;

// Accumulators are held by pointer so a reference handed out survives the table growing.
boost::unordered_flat_map<u32, std::unique_ptr<Metric_Accumulator>> metrics_table;
s64 last_metrics_report_frame = 0;

u32 fold_bytes(u32 h, std::string_view bytes) {
    u64 state = h;
    for (char c : bytes) {
        state ^= static_cast<u8>(c);
        state *= fnv_prime;
    }
    return static_cast<u32>(state);
}

// The high half of the wrapping 64-bit product spreads the line's bits over the key.
u32 fold_line(u32 h, u32 line) {
    return static_cast<u32>((static_cast<u64>(line ^ h) * golden_ratio) >> 32);
}

std::string_view file_name_of(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// At most three decimals, trailing zeros removed: 2.5 gives "2.5", 3.0 gives "3".
std::string format_average(f64 ms) {
    std::string text = fmt::format("{:.3f}", ms);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

f64 elapsed_ms_between(f64 start_s, f64 end_s) {
    if (start_s > end_s) return 0;
    return (end_s - start_s) * 1000.0;
}

f64 perf_elapsed_ms(f64 start_s) {
    return elapsed_ms_between(start_s, monotonic_seconds());
}

std::string perf_format_ms(f64 ms) {
    return fmt::format("{:.3f}", ms);
}

u32 metric_key(MetricLocation location, std::string_view extra_label) {
    u32 h = 5381;
    h = fold_bytes(h, location.file);
    h = fold_line(h, location.line);
    if (!extra_label.empty()) h = fold_bytes(h, extra_label);
    return h;
}

Metric_Accumulator& metric_accumulator_for(MetricLocation location, std::string_view name,
                                           std::string_view extra_label) {
    u32 key = metric_key(location, extra_label);
    auto found = metrics_table.find(key);
    if (found != metrics_table.end()) return *found->second;

    auto accumulator = std::make_unique<Metric_Accumulator>();
    std::string_view file = file_name_of(location.file);
    accumulator->label = extra_label.empty() ? format("%:%:%", file, name, location.line)
                                             : format("%:%:%:%", file, name, location.line, extra_label);
    return *metrics_table.emplace(key, std::move(accumulator)).first->second;
}

bool report_all_metrics(bool force, s64 frame_counter) {
    if (!force && frame_counter - last_metrics_report_frame < report_interval_frames) return false;
    if (metrics_table.empty()) return false;
    last_metrics_report_frame = frame_counter;

    std::string line = "metrics avg:";
    for (auto& [key, accumulator] : metrics_table) {
        f64 average = accumulator->count >= 1 ? accumulator->sum / static_cast<f64>(accumulator->count) : 0;
        line += format(" %=% (n=%)", accumulator->label, format_average(average), accumulator->count);
        accumulator->sum = 0;
        accumulator->count = 0;
    }
    log_info(Log_Flags::VERBOSE_ONLY | PERF, "%", line);
    return true;
}

void reset_metrics() {
    metrics_table.clear();
    last_metrics_report_frame = 0;
}

TimedSection::TimedSection(std::string_view section_name, std::string_view label, std::source_location where)
    : location(metric_location(where)), name(section_name), extra_label(label), start_s(monotonic_seconds()) {}

TimedSection::~TimedSection() {
    f64 ms = perf_elapsed_ms(start_s);
    Metric_Accumulator& accumulator = metric_accumulator_for(location, name, extra_label);
    accumulator.sum += ms;
    accumulator.count += 1;
}
