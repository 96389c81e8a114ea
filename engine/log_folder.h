// The log folder: the game root's "logs" directory, where each run and each rotation makes a file
// named "<program>_<date>_<index>.log" with the local date and the first index (001, 002, ... 9999)
// at which no file exists, and where at most `files_kept` of the program's files stay.
//
// Only names of that form with the program's own name are the program's: everything else in the
// folder (other programs' logs, an operator's notes, a copy under another name) is never removed.
//
// Touched by the main thread while the log opens, then by the log's consumer alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/append_file.h"
#include "engine/types.h"

struct LogFolder {
    std::string directory;
    std::string program_name;
    s64 files_kept = 16;
    // The names of the files this run made, oldest first. They are newer than any other file of the
    // program's, whatever their times say: two files made within one tick of the file system's clock
    // carry the same time, and a freed index taken again says nothing of age.
    std::vector<std::string> made_here;
};

struct LogFolderFile {
    AppendFile file;
    std::string path;
    AppendFileCreateError error = AppendFileCreateError::NONE;
};

// Makes the first free file of today; EXISTS when every index is taken.
LogFolderFile log_folder_create_file(LogFolder& folder);
// Removes the program's oldest files until at most `files_kept` remain, the one named `in_use` always
// among them; a file another process still holds stays, and the next oldest goes in its place.
void log_folder_remove_oldest(LogFolder& folder, std::string_view in_use);

// "<program>_<date>_<index>.log", the index with at least three digits.
std::string log_file_name(std::string_view program_name, std::string_view date, s32 index);
// True for a name that the program makes, of any date.
bool log_file_name_is_ours(std::string_view name, std::string_view program_name);
// The local date, "YYYY-MM-DD".
std::string log_date_string();
