#include "temp_directory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/assert.h"

TempDirectory::TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "server_test_XXXXXX").string();
    ASSERT(::mkdtemp(pattern.data()) != nullptr, "mkdtemp failed for %", pattern);
    path = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
