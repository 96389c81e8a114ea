#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/persistence_queue_port.h"

namespace {

template <class Id, class States>
void forget_queue(std::vector<Id>& queue, States& states) {
    for (Id id : queue) states.erase(id);
    std::vector<Id>{}.swap(queue);
}

}  // namespace

void forget_persistence_dirty_queues() {
    PersistenceState& state = persistence_state();
    std::lock_guard<std::mutex> lock(state.dirty_queue_mutex);
    forget_queue(state.dirty_task_ids, state.tasks);
    forget_queue(state.dirty_stockpile_ids, state.stockpiles);
    forget_queue(state.dirty_entity_ids, state.entities);
    forget_queue(state.dirty_item_ids, state.items);
    forget_queue(state.dirty_block_ids, state.blocks);
}
