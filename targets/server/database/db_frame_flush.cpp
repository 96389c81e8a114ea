#include "targets/server/database/db_frame_flush.h"

#include "engine/assert.h"

Db_Frame_Flush::Db_Frame_Flush(Db_Connection& connection) : connection_(connection) {
    // A flush inside a flush would close the outer one when it ends.
    ASSERT(!connection.frame_flush_open, "a frame flush opened inside another");
    connection.frame_flush_open = true;
}

void db_require_frame_flush(const Db_Connection& connection, std::string_view operation, std::string_view table) {
    ASSERT(!connection.pipeline_active || connection.in_frame_flush(),
           "%.% queued into the open batch outside the frame's flush", operation, table);
}
