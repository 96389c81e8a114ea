// Frame work statistics: how long each frame worked beside the receive phase's wait for traffic,
// and how far simulated time fell behind real time, gathered over a window of real time and logged
// as one PERF line ("frame work: ...") when the window closes. The per-frame perf lines only show
// the slow frames and the metrics show averages; a percentile of the work needs every frame.
//
// Main thread only: the frame loop notes the waits and the end of each frame.
#pragma once

#include <string>
#include <vector>

#include "engine/types.h"

inline constexpr f64 frame_work_window_s = 10.0;

struct FrameWorkWindow {
    std::vector<f64> work_ms;  // one entry per finished frame
    f64 wait_ms = 0;           // waited so far in the running frame
    f64 real_s = 0;            // raw frame time summed over the window
    f64 simulated_s = 0;       // clamped frame time summed over the window
};

// The calling thread's wall and processor clocks, in seconds.
struct FrameWorkClock {
    f64 wall_s = 0;
    f64 cpu_s = 0;
};
FrameWorkClock frame_work_clock_now();

// Adds to the running frame the time between two readings that the thread spent blocked: the
// network service both waits for traffic and works on it, and only the wait is not work.
void frame_work_note_wait(FrameWorkClock before, FrameWorkClock after);
// Ends the running frame: its work is its length less its waits. Logs and restarts the window once
// it covers `frame_work_window_s` of real time.
void frame_work_finish_frame(f64 frame_ms, f64 raw_dt, f64 clamped_dt);

// The line for a window: frames, work percentiles and maximum in ms, frames over 16 ms of work,
// and the real and simulated seconds it covered. The work list is reordered.
std::string frame_work_summary(FrameWorkWindow& window);
// The value at fraction `q` (0 to 1) of the sorted values, nearest rank; 0 for none.
f64 frame_work_percentile(std::vector<f64>& values, f64 q);
