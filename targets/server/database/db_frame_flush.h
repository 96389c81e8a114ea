// Db_Frame_Flush: the open flush of a frame on the main connection, the one scope in which game
// rows enter the open batch. Game rows are the halves of changes that must commit together (a
// block and the stack it used up, an entity and what it holds, a trade's stacks, orders and fill,
// a production event and its goods, a closed day and the events it counts, a bundle's flag and the
// bundle). A drain or a barrier commits whatever the open batch holds, so a game row queued in the
// middle of a frame could commit apart from its other half, or ahead of a flush that back-pressure
// then holds back.
//
// Threads: the main thread, which owns the main connection.
//
// What must stay true: only the frame's flush and the stop's open one (their entry points are the
// friends below), so that no path written later can queue a game row outside them. While the
// pipeline is active and no flush is open, an upsert of a game row only marks its object dirty and
// every other game-row write is a broken invariant (`db_require_frame_flush`). Blocking statements
// (before the pipeline starts) run as they come: each commits alone by itself.
#pragma once

#include <string_view>

#include "targets/server/database/db_connection.h"

class Db_Frame_Flush {
public:
    ~Db_Frame_Flush() { connection_.frame_flush_open = false; }
    Db_Frame_Flush(const Db_Frame_Flush&) = delete;
    Db_Frame_Flush& operator=(const Db_Frame_Flush&) = delete;

    Db_Connection& connection() const { return connection_; }

private:
    explicit Db_Frame_Flush(Db_Connection& connection);

    Db_Connection& connection_;

    // The frame's flush and the stop's (adapters/persistence), and the test fixtures that stand in
    // for them; nothing else of the server may open one.
    friend void db_flush_frame();
    friend void db_flush_frame_at_stop();
    friend struct TestFrameFlush;
};

// A write of a game row that has no dirty mark to fall back on (a delete, a contract, an economy
// row, the bundle flag): fatal when the pipeline is active and no flush is open.
void db_require_frame_flush(const Db_Connection& connection, std::string_view operation, std::string_view table);
