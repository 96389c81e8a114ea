// Writing to an open file descriptor of this process, and a descriptor closed on every way out. Any
// thread; whoever owns the descriptor keeps it open for the call.
#pragma once

#include <cstddef>
#include <string_view>

struct DescriptorWrite {
    bool ok = false;        // the whole text was written
    std::size_t bytes = 0;  // written before the system refused, when it did
};

// Writes the whole text, resuming after short writes and interrupted calls. The part written before
// a refusal stays written.
DescriptorWrite descriptor_write(int fd, std::string_view text);
bool descriptor_write_all(int fd, std::string_view text);

// Owns a descriptor and closes it when it goes, unless it is negative (an open that failed).
struct HeldDescriptor {
    int fd = -1;
    explicit HeldDescriptor(int descriptor) : fd(descriptor) {}
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    ~HeldDescriptor();
};
