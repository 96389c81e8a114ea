#include "engine/platform/append_file.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "engine/platform/descriptor.h"

namespace {

constexpr mode_t new_file_mode = 0644;

std::atomic<bool> refusing_writes{false};
std::atomic<bool> refusing_creations{false};

}  // namespace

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
    if (refusing_creations.load()) {
        result.error = AppendFileCreateError::FAILED;
        return result;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
    if (fd < 0) {
        result.error = errno == EEXIST ? AppendFileCreateError::EXISTS : AppendFileCreateError::FAILED;
        return result;
    }
    // A file system without locks leaves the file unheld: only the sweep of another process is
    // blind to it then, and the file in use is never a sweep's oldest.
    ::flock(fd, LOCK_EX | LOCK_NB);
    result.file.fd = fd;
    return result;
}

bool append_file_is_open(const AppendFile& file) {
    return file.fd >= 0;
}

DescriptorWrite append_file_write(AppendFile& file, std::string_view text) {
    if (!append_file_is_open(file) || refusing_writes.load()) return {};
    return descriptor_write(file.fd, text);
}

void append_file_sync(AppendFile& file) {
    if (append_file_is_open(file)) ::fdatasync(file.fd);
}

void append_file_close(AppendFile& file) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
}

bool append_file_remove_unless_held(std::string_view path_view) {
    std::string path(path_view);
    HeldDescriptor probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (probe.fd < 0) return false;
    // Taking the lock shows that no open file holds it; the lock is let go with the probe.
    if (::flock(probe.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    return ::unlink(path.c_str()) == 0;
}

void append_file_set_refusal(AppendFileRefusal refusal) {
    refusing_writes.store(refusal.writes);
    refusing_creations.store(refusal.creations);
}
