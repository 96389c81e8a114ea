#include "engine/platform/console.h"

#include <mutex>

#include <unistd.h>

#include "engine/platform/descriptor.h"

namespace {
std::mutex console_lock;
}

void console_write(std::string_view text, ConsoleStream stream) {
    int fd = stream == ConsoleStream::ERROR ? STDERR_FILENO : STDOUT_FILENO;
    std::lock_guard guard(console_lock);
    descriptor_write_all(fd, text);
}
