// A file that only grows: created new, written at its end, synced on request, closed when its owner
// lets go. The log files are such files. Writes of one text happen in one system call where the
// system allows, so texts written by several threads at once land whole, one after another; opening
// and closing belong to the owner's thread.
//
// A file made here is held by its process until it is closed, so that another process sweeping the
// folder (another server under the same root removing its oldest files) passes over it.
#pragma once

#include <string_view>

#include "engine/platform/descriptor.h"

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
// Not ok when the system refused the write (a full disk, say); `bytes` says how much of the text
// went in before it did.
DescriptorWrite append_file_write(AppendFile& file, std::string_view text);
// Forces what was written to the disk.
void append_file_sync(AppendFile& file);
void append_file_close(AppendFile& file);

// Removes a file of the folder unless some open file of this or another process still holds it. True
// when it was removed.
bool append_file_remove_unless_held(std::string_view path);

// A disk that refuses, for tests of what its writers do then (a full disk and a folder that cannot be
// written refuse even a process that may write anywhere, which a read-only mode does not). While set,
// writes fail as on a full disk, and creations as in a folder that cannot be written. Any thread; the
// server never sets it.
struct AppendFileRefusal {
    bool writes = false;
    bool creations = false;
};
void append_file_set_refusal(AppendFileRefusal refusal);
