#include "targets/server/database/libpq_compat.h"

#include <poll.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <limits>

namespace {

std::atomic<s32> pipeline_syncs_to_fail{0};

}  // namespace

int db_pq_send_pipeline_sync(PGconn* conn) {
    for (s32 left = pipeline_syncs_to_fail.load(); left > 0;) {
        if (pipeline_syncs_to_fail.compare_exchange_weak(left, left - 1)) return 0;
    }
    // This library's sync also flushes; on a nonblocking connection that flush sends what the socket
    // takes and keeps the rest, which is the behaviour of the newer call.
    return PQpipelineSync(conn);
}

void db_pq_fail_next_pipeline_syncs(s32 count) {
    pipeline_syncs_to_fail.store(count);
}

s64 db_pq_current_time_usec() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<s64>(now.tv_sec) * 1'000'000 + static_cast<s64>(now.tv_nsec) / 1'000;
}

namespace {

// Milliseconds until the deadline, rounded up so that a wait never ends before it; -1 for none.
int poll_timeout_ms(s64 end_time_usec) {
    if (end_time_usec == -1) return -1;
    s64 left_usec = end_time_usec - db_pq_current_time_usec();
    if (left_usec <= 0) return 0;
    s64 left_ms = (left_usec + 999) / 1000;
    return left_ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(left_ms);
}

}  // namespace

int db_pq_socket_poll(int socket, bool for_read, bool for_write, s64 end_time_usec) {
    if (socket < 0) return -1;
    if (!for_read && !for_write) return 0;
    pollfd descriptor{};
    descriptor.fd = socket;
    if (for_read) descriptor.events |= POLLIN;
    if (for_write) descriptor.events |= POLLOUT;
    for (;;) {
        descriptor.revents = 0;
        int ready = poll(&descriptor, 1, poll_timeout_ms(end_time_usec));
        if (ready >= 0) return ready > 0 ? 1 : 0;
        if (errno != EINTR) return -1;
    }
}
