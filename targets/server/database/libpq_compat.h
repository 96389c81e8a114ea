// The three calls of newer client libraries that the pipeline needs, over the library we have: a
// pipeline sync that does not wait, a poll of the connection's socket against a deadline, and the
// clock that deadline is measured on. Any thread, each on its own connection; the syncs' failure
// for tests is one count for the process.
#pragma once

#include <libpq-fe.h>

#include "engine/types.h"

// Queues a pipeline sync and pushes the output without waiting for the socket (in nonblocking mode
// whatever does not fit stays for the next flush). 1 on success, 0 on failure.
int db_pq_send_pipeline_sync(PGconn* conn);
// Makes the next `count` pipeline syncs fail as the library's does when it cannot queue the marker
// (out of memory, or a flush that finds the socket gone), leaving the connection as it was: the only
// way a test meets that failure and what the pipeline does after it. Zero in the server.
void db_pq_fail_next_pipeline_syncs(s32 count);

// Microseconds on the clock that db_pq_socket_poll's deadline uses (monotonic: a change of the wall
// clock neither lengthens nor cuts a wait).
s64 db_pq_current_time_usec();

// Waits until the socket is readable (for_read) and/or writable (for_write), or until end_time_usec
// on db_pq_current_time_usec's clock; -1 waits without a deadline, 0 only looks. Returns 1 when
// ready, 0 on the deadline, -1 on failure (also for a socket of -1). An interrupted wait goes on
// with the time that is left.
int db_pq_socket_poll(int socket, bool for_read, bool for_write, s64 end_time_usec);
