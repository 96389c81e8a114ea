#include "targets/server/adapters/persistence/economy_persistence.h"

#include <mutex>
#include <utility>
#include <vector>

#include "game/economy/economic_production_event.h"
#include "game/economy/economy_event_acceptance.h"
#include "game/economy/economy_runtime.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_economy_writes.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

}  // namespace

namespace {

void write_production_event(Db_Connection& connection, const EconomicProductionEvent& event) {
    if (!db_create_economic_production_event(connection, event).ok) {
        queue_economy_persistence_retry("economic_production_events", event.id.value);
    }
}

}  // namespace

void persist_production_event(const EconomicProductionEvent& event) {
    if (!db_connected(db_main_connection())) return;
    // Left to the frame's flush, which writes it in the batch of the goods it records.
    queue_economy_persistence_retry("economic_production_events", event.id.value);
}

void persist_finalized_day(s64 closed_day, s64 next_open_day) {
    Db_Connection& connection = db_main_connection();
    if (!db_connected(connection)) return;
    if (!db_create_final_economic_day_atomic(connection, closed_day, next_open_day).ok) {
        queue_economy_persistence_retry("daily_economy", static_cast<u64>(closed_day));
    }
}

void flush_economy_persistence_retries() {
    Db_Connection& connection = db_main_connection();
    if (!db_connected(connection)) return;
    PersistenceState& state = persistence_state();
    std::vector<u64> events;
    std::vector<s64> days;
    bool open_day = false;
    {
        Lock lock(state.dirty_queue_mutex);
        events = state.economy_event_retries.take_all();
        days = state.economy_day_retries.take_all();
        open_day = std::exchange(state.economy_open_day_retry, false);
    }
    for (u64 id : events) {
        // An event no longer among the accepted ones has nothing left to write.
        if (const EconomyAcceptedEvent* event = economy_find_accepted_event(economic_event_id{id})) {
            write_production_event(connection, economy_event_of(*event));
        }
    }
    for (s64 day : days) persist_finalized_day(day, day + 1);
    if (open_day && !db_update_economy_open_day(connection, economy_runtime().open_day).ok) {
        queue_economy_persistence_retry("economy_state", 1);
    }
}
