// Whole-file access: read a file into memory, replace a file's content, test whether a path
// exists, create a directory with its parents, list a directory's files. Paths are used exactly as given. Any thread;
// two threads writing the same path at once is the callers' affair.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"

// The bytes of the file as stored: no terminating zero added, no byte-order mark removed, no line
// ends converted. Reports why it failed ("Could not open file ..." as an error line, a failed read
// as an ordinary line) and gives none.
std::optional<std::string> read_entire_file(std::string_view path);

// Replaces the file's content with `content`, creating the file when it is missing. The new text
// goes to a temporary file beside it that is then renamed over the path, so a reader sees the old
// content or the new, and a failed write leaves the old file whole. False on any failure, which
// is not logged: the caller knows what the file was for.
bool replace_file_content(std::string_view path, std::string_view content);

// True when something (a file, a directory) exists at the path.
bool path_exists(std::string_view path);

// Creates the directory and any missing parents. True when the path is a directory afterwards.
bool create_directories(std::string_view path);

// A regular file of a directory, with the time it was last written.
struct DirectoryFile {
    std::string name;
    s64 modified_ns = 0;
};

// The regular files directly in the directory (no links, no subdirectories), in no order; none when
// it cannot be read.
std::vector<DirectoryFile> list_directory_files(std::string_view path);
