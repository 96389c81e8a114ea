#include "targets/server/frame_work_stats.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/format.h"
#include "engine/log.h"
#include "engine/metrics.h"
#include "engine/platform/clock.h"
#include "targets/server/frame_loop.h"

namespace {

FrameWorkWindow window;

}  // namespace

FrameWorkClock frame_work_clock_now() {
    timespec cpu{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return {monotonic_seconds(), static_cast<f64>(cpu.tv_sec) + static_cast<f64>(cpu.tv_nsec) * 1e-9};
}

void frame_work_note_wait(FrameWorkClock before, FrameWorkClock after) {
    const f64 blocked_s = (after.wall_s - before.wall_s) - (after.cpu_s - before.cpu_s);
    if (blocked_s > 0) window.wait_ms += blocked_s * 1000.0;
}

void frame_work_finish_frame(f64 frame_ms, f64 raw_dt, f64 clamped_dt) {
    window.work_ms.push_back(std::max(0.0, frame_ms - window.wait_ms));
    window.wait_ms = 0;
    window.real_s += raw_dt;
    window.simulated_s += clamped_dt;
    if (window.real_s < frame_work_window_s) return;
    log(PERF | Log_Flags::VERBOSE_ONLY, "%", frame_work_summary(window));
    window = FrameWorkWindow{};
}

f64 frame_work_percentile(std::vector<f64>& values, f64 q) {
    if (values.empty()) return 0;
    const f64 rank = std::ceil(q * static_cast<f64>(values.size()));
    const std::size_t index = rank < 1 ? 0 : std::min(values.size() - 1, static_cast<std::size_t>(rank) - 1);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

std::string frame_work_summary(FrameWorkWindow& w) {
    std::vector<f64>& work = w.work_ms;
    const auto over = std::count_if(work.begin(), work.end(), [](f64 ms) { return !(slow_frame_ms >= ms); });
    const f64 max_ms = work.empty() ? 0 : *std::max_element(work.begin(), work.end());
    const f64 p50 = frame_work_percentile(work, 0.50);
    const f64 p99 = frame_work_percentile(work, 0.99);
    return format("frame work: frames=% p50_ms=% p99_ms=% max_ms=% over_16ms=% real_s=% simulated_s=%", work.size(),
                  perf_format_ms(p50), perf_format_ms(p99), perf_format_ms(max_ms), over, perf_format_ms(w.real_s),
                  perf_format_ms(w.simulated_s));
}
