#include "targets/server/adapters/persistence/world_change_consumers.h"

CommittedChangeJournal& pending_replication_journal() {
    static CommittedChangeJournal journal;
    return journal;
}

void consume_committed_world_changes(const CommittedChangeJournal& journal) {
    merge_committed_change_journal(&pending_replication_journal(), &journal);
}

void reset_server_world_change_consumers() {
    reset_committed_change_journal(&pending_replication_journal());
}
