#include "engine/platform/append_file.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "engine/platform/descriptor.h"

namespace {
constexpr mode_t new_file_mode = 0644;
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        append_file_close(*this);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

AppendFile::~AppendFile() {
    append_file_close(*this);
}

AppendFileCreate append_file_create_new(std::string_view path_view) {
    std::string path(path_view);
    AppendFileCreate result;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
    if (fd < 0) {
        result.error = errno == EEXIST ? AppendFileCreateError::EXISTS : AppendFileCreateError::FAILED;
        return result;
    }
    result.file.fd = fd;
    return result;
}

bool append_file_is_open(const AppendFile& file) {
    return file.fd >= 0;
}

bool append_file_write(AppendFile& file, std::string_view text) {
    return append_file_is_open(file) && descriptor_write_all(file.fd, text);
}

void append_file_sync(AppendFile& file) {
    if (append_file_is_open(file)) ::fdatasync(file.fd);
}

void append_file_close(AppendFile& file) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
}
