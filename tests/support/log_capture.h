// Catches the log lines of a test: while a LogCapture lives, every line goes to it instead of the
// console. One at a time; lines of any thread are caught.
#pragma once

#include <string>
#include <vector>

struct LogCapture {
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The whole lines caught so far, prefixes and line feed included.
    std::vector<std::string> lines() const;
    void clear();
};
