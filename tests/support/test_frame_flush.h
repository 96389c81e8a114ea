// The frame's flush as a test stands in for it: while one stands, the row writers queue game rows
// into the open batch as they do inside the persistence flush. Test thread only.
#pragma once

#include "targets/server/database/db_frame_flush.h"

struct TestFrameFlush {
    explicit TestFrameFlush(Db_Connection& connection) : flush(connection) {}
    Db_Frame_Flush flush;
};
