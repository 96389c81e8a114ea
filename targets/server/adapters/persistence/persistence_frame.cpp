#include "targets/server/adapters/persistence/persistence_frame.h"

#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"

void persist_dirty_blocks(bool) {}
void persist_dirty_entities(bool) {}
void checkpoint_generated_blocks() {}
void flush_economy_persistence_retries() {}
void db_flush_frame() {}
void retry_pending_server_destroys() {}
void reset_server_persistence_state() {
    reset_persistence_state();
    reset_server_world_change_consumers();
}
void install_server_persistence_hooks() {
    set_committed_change_consumer(&consume_committed_world_changes);
}
bool persistence_everything_saved() {
    return true;
}
