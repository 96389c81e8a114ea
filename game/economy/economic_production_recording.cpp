#include "game/economy/economic_production_recording.h"

#include <algorithm>
#include <atomic>

#include "engine/assert.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/world_clock.h"
#include "game/world/chunk_group.h"

namespace {

std::atomic<u64> next_economic_event_id{1};

}  // namespace

bool economy_event_add_line(EconomicProductionEvent* event, ITEM_TYPE item_type, s64 quantity,
                            ECONOMIC_FLOW_DIRECTION direction) {
    if (event == nullptr || item_type == ITEM_TYPE::NONE || quantity < 1) return false;
    if (event->line_count < 0 || event->line_count >= static_cast<s32>(economic_production_line_limit)) return false;
    event->lines[static_cast<std::size_t>(event->line_count)] = EconomicProductionLine{item_type, quantity, direction};
    ++event->line_count;
    return true;
}

economic_event_id record_economic_production_event(ChunkGroup* group, const EconomicProductionEvent& event) {
    if (group == nullptr || event.producer_id == player_id{} || event.line_count < 1) return economic_event_id{};
    // A group thread records into its own group whichever it is handed: another group's list and
    // journal belong to that group's thread. The change names the group that holds the event.
    if (ChunkGroup* own = group_scope_group()) group = own;
    EconomicProductionEvent recorded = event;
    if (recorded.id == economic_event_id{}) {
        recorded.id = economy_allocate_event_id();
    } else {
        economy_remember_event_id(recorded.id);
    }
    if (recorded.game_created < 0) recorded.game_created = server_world_clock_time();
    group->economic_events.push_back(recorded);
    const CommittedWorldChange change{CommittedWorldObjectKind::ECONOMIC_PRODUCTION, CommittedWorldOperation::CREATE,
                                      recorded.id.value, 1, group->id.value};
    if (!record_committed_world_change(group->committed_changes.get(), change)) {
        economy_remove_group_event(group, recorded.id);
        return economic_event_id{};
    }
    return recorded.id;
}

economic_event_id economy_allocate_event_id() {
    const u64 id = next_economic_event_id.fetch_add(1);
    ASSERT(id >= 1, "economic event id counter corrupted: %", id);
    return economic_event_id{id};
}

void economy_remember_event_id(economic_event_id known) {
    const u64 wanted = known.value + 1;
    u64 current = next_economic_event_id.load();
    while (current < wanted && !next_economic_event_id.compare_exchange_weak(current, wanted)) {
    }
}

void economy_reset_event_id() {
    next_economic_event_id.store(1);
}

bool economy_remove_group_event(ChunkGroup* group, economic_event_id id) {
    if (group == nullptr) return false;
    auto& events = group->economic_events;
    auto found = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.id == id; });
    if (found == events.end()) return false;
    events.erase(found);
    return true;
}
