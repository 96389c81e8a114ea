// A fresh directory for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

struct TempDirectory {
    std::string path;

    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
};
