// A file that only grows: created new, written at its end, synced on request, closed when its owner
// lets go. The log file is one. Writes of one text happen in one system call where the system
// allows, so texts written by several threads at once land whole, one after another; opening and
// closing belong to the owner's thread.
#pragma once

#include <string_view>

struct AppendFile {
    int fd = -1;

    AppendFile() = default;
    AppendFile(AppendFile&& other) noexcept : fd(other.fd) { other.fd = -1; }
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();
};

enum class AppendFileCreateError { NONE, EXISTS, FAILED };

struct AppendFileCreate {
    AppendFile file;
    AppendFileCreateError error = AppendFileCreateError::NONE;
};

// Creates the file only when nothing exists at the path (never empties or follows an existing one),
// so two processes choosing names in one directory cannot take the same file.
AppendFileCreate append_file_create_new(std::string_view path);
bool append_file_is_open(const AppendFile& file);
// False when the system refused the write (a full disk, say).
bool append_file_write(AppendFile& file, std::string_view text);
// Forces what was written to the disk.
void append_file_sync(AppendFile& file);
void append_file_close(AppendFile& file);
