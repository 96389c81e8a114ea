#include "engine/interval_line.h"

s64 interval_line_due(IntervalLine& line, f64 now_s, f64 interval_s) {
    ++line.unsaid;
    // Written so that a clock that stepped back says the line rather than silencing it for good.
    if (line.said && now_s - line.said_s < interval_s && now_s >= line.said_s) return 0;
    line.said = true;
    line.said_s = now_s;
    const s64 times = line.unsaid;
    line.unsaid = 0;
    return times;
}
