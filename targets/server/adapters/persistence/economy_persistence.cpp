#include "targets/server/adapters/persistence/economy_persistence.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "game/economy/economic_production_event.h"
#include "game/economy/economy_runtime.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_economy_writes.h"
#include "targets/server/database/db_frame_flush.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr const char* events_table = "economic_production_events";

// A closed day whose last write went in an answered batch and was not handed back.
bool day_committed(const PersistenceState& state, s64 day, u64 resolved_batch) {
    const u64 batch = state.unstored_economy_days.at(day);
    return batch != 0 && batch <= resolved_batch && !state.economy_day_retries.contains(day);
}

// Lets go of the copies whose write has committed: sent in a batch that has been answered and not
// handed back (a rolled-back write is queued again before its batch counts as answered).
void forget_committed_events(PersistenceState& state, u64 resolved_batch) {
    boost::unordered::erase_if(state.unwritten_economy_events, [&](const auto& entry) {
        const UnwrittenProductionEvent& unwritten = entry.second;
        return unwritten.batch != 0 && unwritten.batch <= resolved_batch &&
               !state.economy_event_retries.contains(entry.first);
    });
    boost::unordered::erase_if(state.unstored_economy_days,
                               [&](const auto& entry) { return day_committed(state, entry.first, resolved_batch); });
}

std::optional<EconomicProductionEvent> unwritten_event(PersistenceState& state, u64 id) {
    Lock lock(state.dirty_queue_mutex);
    auto found = state.unwritten_economy_events.find(id);
    if (found == state.unwritten_economy_events.end()) return std::nullopt;
    return found->second.event;
}

void write_production_event(Db_Connection& connection, u64 id) {
    PersistenceState& state = persistence_state();
    // None left after a reset, which dropped the economy's events with it.
    const std::optional<EconomicProductionEvent> event = unwritten_event(state, id);
    if (!event) return;
    if (!db_create_economic_production_event(connection, *event).ok) {
        queue_economy_persistence_retry(events_table, id);
        return;
    }
    Lock lock(state.dirty_queue_mutex);
    // A blocking write has committed already.
    if (!connection.pipeline_active) {
        state.unwritten_economy_events.erase(id);
        return;
    }
    state.unwritten_economy_events[id].batch = connection.last_write_batch;
}

// The next open day is always the day after: the write refuses any other.
void write_closed_day(Db_Connection& connection, s64 day) {
    if (!db_create_final_economic_day_atomic(connection, day, day + 1).ok) {
        queue_economy_persistence_retry("daily_economy", static_cast<u64>(day));
        return;
    }
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    // A blocking write has committed already.
    if (!connection.pipeline_active) {
        state.unstored_economy_days.erase(day);
        return;
    }
    state.unstored_economy_days[day] = connection.last_write_batch;
}

}  // namespace

void persist_production_event(const EconomicProductionEvent& event) {
    if (!db_connected(db_main_connection())) return;
    PersistenceState& state = persistence_state();
    {
        Lock lock(state.dirty_queue_mutex);
        state.unwritten_economy_events[event.id.value] = {event, 0};
    }
    // Left to the frame's flush, which writes it in the batch of the goods it records.
    queue_economy_persistence_retry(events_table, event.id.value);
}

void persist_finalized_day(s64 closed_day, s64 /*next_open_day*/) {
    if (!db_connected(db_main_connection())) return;
    {
        PersistenceState& state = persistence_state();
        Lock lock(state.dirty_queue_mutex);
        state.unstored_economy_days[closed_day] = 0;
    }
    // Left to the frame's flush, which writes it after the events it counts: the close runs at the
    // frame's start, and those events wait for the flush.
    queue_economy_persistence_retry("daily_economy", static_cast<u64>(closed_day));
}

bool economy_day_unstored(s64 closed_day) {
    PersistenceState& state = persistence_state();
    Lock lock(state.dirty_queue_mutex);
    return state.unstored_economy_days.contains(closed_day) &&
           !day_committed(state, closed_day, db_main_connection().resolved_batch);
}

void flush_economy_persistence_retries(const Db_Frame_Flush& flush) {
    Db_Connection& connection = flush.connection();
    PersistenceState& state = persistence_state();
    std::vector<u64> events;
    std::vector<s64> days;
    bool open_day = false;
    {
        Lock lock(state.dirty_queue_mutex);
        forget_committed_events(state, connection.resolved_batch);
        events = state.economy_event_retries.take_all();
        days = state.economy_day_retries.take_all();
        open_day = std::exchange(state.economy_open_day_retry, false);
    }
    for (u64 id : events) write_production_event(connection, id);
    for (s64 day : days) write_closed_day(connection, day);
    if (open_day && !db_update_economy_open_day(connection, economy_runtime().open_day).ok) {
        queue_economy_persistence_retry("economy_state", 1);
    }
}
