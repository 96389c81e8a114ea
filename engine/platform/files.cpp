#include "engine/platform/files.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/log.h"
#include "engine/platform/descriptor.h"

namespace {

void log_read_failure(const std::string& path, int code) {
    log_info("Read of '%' failed: code %, '%'.\n", path, code, std::strerror(code));
}

bool is_directory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::optional<std::string> read_entire_file(std::string_view path_view) {
    std::string path(path_view);
    HeldDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        int code = errno;
        log_error("Could not open file \"%\": code %, %", path, code, std::strerror(code));
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        log_read_failure(path, errno);
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) {
        log_read_failure(path, EISDIR);
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t got = ::read(file.fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A file that shrank under us is as broken as one that cannot be read.
            log_read_failure(path, got < 0 ? errno : EIO);
            return std::nullopt;
        }
        done += static_cast<std::size_t>(got);
    }
    return text;
}

bool replace_file_content(std::string_view path_view, std::string_view content) {
    std::string path(path_view);
    if (path.empty() || is_directory(path)) return false;
    std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        HeldDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (file.fd < 0) return false;
        // Flushed before the rename: a crash then leaves the old content or the whole new one.
        if (!descriptor_write_all(file.fd, content) || ::fsync(file.fd) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool path_exists(std::string_view path) {
    struct stat status {};
    return ::stat(std::string(path).c_str(), &status) == 0;
}

bool create_directories(std::string_view path_view) {
    std::string path(path_view);
    if (path.empty()) return false;
    // Each prefix that ends before a separator is a parent; existing ones are passed over.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string parent = path.substr(0, at);
        if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    return is_directory(path);
}

std::vector<DirectoryFile> list_directory_files(std::string_view path_view) {
    std::vector<DirectoryFile> files;
    std::string path(path_view);
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return files;
    constexpr s64 ns_per_s = 1'000'000'000;
    while (const dirent* entry = ::readdir(directory)) {
        struct stat status {};
        if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode)) continue;
        files.push_back({entry->d_name, static_cast<s64>(status.st_mtim.tv_sec) * ns_per_s + status.st_mtim.tv_nsec});
    }
    ::closedir(directory);
    return files;
}
