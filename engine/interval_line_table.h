// IntervalLineTable: the interval lines of many causes by key (a player, an address), which forgets
// the causes that are gone. A key is gone when its owner says so (a player logged out); its line is
// forgotten once its interval is over, so that a cause that comes back at once is still said once
// per interval, and the table holds the causes of about the last interval rather than every one
// ever met. A sweep runs at most once per interval, when a line is asked for.
//
// Plain data: the thread that owns the table may use it.
#pragma once

#include <functional>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/interval_line.h"
#include "engine/types.h"

// Whether the line may be said again at once: never said, its interval over, or a clock that
// stepped back behind it.
inline bool interval_line_over(const IntervalLine& line, f64 now_s, f64 interval_s) {
    return !line.said || now_s - line.said_s >= interval_s || now_s < line.said_s;
}

template <class Key, class Hash = std::hash<Key>>
struct IntervalLineTable {
    boost::unordered_flat_map<Key, IntervalLine, Hash> lines;
    f64 swept_s = 0;
    bool swept = false;
};

// The line of `key`, made when new, after forgetting, at most once per interval, the lines whose
// keys `gone(key)` names and whose interval is over.
template <class Key, class Hash, class Gone>
IntervalLine& interval_line_of(IntervalLineTable<Key, Hash>& table, const Key& key, f64 now_s, f64 interval_s,
                               Gone gone) {
    if (!table.swept || now_s - table.swept_s >= interval_s || now_s < table.swept_s) {
        table.swept = true;
        table.swept_s = now_s;
        boost::unordered::erase_if(table.lines, [&](const auto& entry) {
            return gone(entry.first) && interval_line_over(entry.second, now_s, interval_s);
        });
    }
    return table.lines[key];
}
