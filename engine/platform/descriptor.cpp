#include "engine/platform/descriptor.h"

#include <cerrno>

#include <unistd.h>

DescriptorWrite descriptor_write(int fd, std::string_view text) {
    DescriptorWrite result;
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return result;
        result.bytes += static_cast<std::size_t>(written);
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    result.ok = true;
    return result;
}

bool descriptor_write_all(int fd, std::string_view text) {
    return descriptor_write(fd, text).ok;
}

HeldDescriptor::~HeldDescriptor() {
    if (fd >= 0) ::close(fd);
}
