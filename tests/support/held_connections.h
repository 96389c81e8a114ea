// Connections from one address that never log in or greet, kept serviced so that the server sees
// live peers: the attack on a port's connection table. Each one the server ends is asked for again.
// The holder runs on a thread of its own and counts what it saw for the test thread to read.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "engine/types.h"

struct HeldConnectionCounts {
    std::atomic<bool> holding{false};    // all are open, or the server has had its while to take them
    std::atomic<s64> attempts{0};        // connections asked for
    std::atomic<s64> most_open{0};       // connections open at once, at most
    std::atomic<s64> closed{0};          // open connections the server ended
    std::atomic<f64> longest_open_s{0};  // of any connection, whether ended or still open
};

// Holds `count` connections from `address` to the port until `stop`; `holding` is set once every one
// is open or `taken_s` has passed.
void hold_connections(u16 port, const std::string& address, std::size_t count, f64 taken_s,
                      HeldConnectionCounts& counts, const std::atomic<bool>& stop);
