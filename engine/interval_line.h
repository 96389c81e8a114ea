// A log line said at most once per interval however often its cause occurs: the first occurrence is
// said at once, later ones are counted, and the next line once the interval has passed stands for
// all of them. A client that repeats a fault thousands of times a second then costs one line per
// interval, and the log ring keeps room for the server's own errors.
//
//   if (const s64 times = interval_line_due(peer_state.bad_message_line, now_s, interval_s)) {
//       log_warning(NETWORK, "Client % sent % malformed messages.", address, times);
//   }
//
// Plain data: the thread that owns the record it sits in may use it.
#pragma once

#include "engine/types.h"

struct IntervalLine {
    bool said = false;
    f64 said_s = 0;
    s64 unsaid = 0;  // occurrences since the last line
};

// Counts one occurrence; when the line is due, the occurrences it stands for (this one included,
// at least 1), and 0 when it must stay unsaid.
s64 interval_line_due(IntervalLine& line, f64 now_s, f64 interval_s);
