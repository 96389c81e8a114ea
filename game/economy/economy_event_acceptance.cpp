#include "game/economy/economy_event_acceptance.h"

#include <algorithm>

#include "engine/assert.h"
#include "engine/log.h"
#include "game/economy/economic_production_recording.h"
#include "game/economy/economy_daily_close.h"
#include "game/economy/economy_persistence_port.h"
#include "game/economy/economy_runtime.h"
#include "game/world/chunk_group.h"

bool economy_accept_production_event(const EconomicProductionEvent& event, bool persist) {
    if (event.id == economic_event_id{} || event.producer_id == player_id{}) return false;
    if (!economy_counts_from_epoch(event.game_created)) return false;
    auto& accepted = economy_runtime_mutable().accepted_events;
    if (accepted.contains(event.id)) return true;
    accepted.emplace(event.id, economy_keep_event(event));
    economy_runtime_mutable().event_days[economy_day_from_created(event.game_created)].push_back(event.id);
    economy_remember_event_id(event.id);
    if (persist) economy_persist_production_event_for_target(event);
    return true;
}

EconomyEventCommit economy_commit_group_production_event(ChunkGroup* group, economic_event_id id) {
    ASSERT(group != nullptr, "server economic event commit failed id=%", id.value);
    auto& events = group->economic_events;
    auto found = std::ranges::find(events, id, &EconomicProductionEvent::id);
    ASSERT(found != events.end(), "server economic event commit failed id=%", id.value);
    const EconomicProductionEvent event = *found;
    EconomyEventCommit outcome = EconomyEventCommit::ACCEPTED;
    if (event.id != economic_event_id{} && event.producer_id != player_id{} &&
        !economy_counts_from_epoch(event.game_created)) {
        log_warning("Production event id=% from before the accounting epoch left out of the economy.", id.value);
        outcome = EconomyEventCommit::LEFT_OUT;
    } else {
        const bool accepted = economy_accept_production_event(event, true);
        ASSERT(accepted, "server economic event commit failed id=%", id.value);
    }
    economy_remove_group_event(group, id);
    return outcome;
}

void economy_forget_events_before(s64 day) {
    EconomyRuntime& runtime = economy_runtime_mutable();
    boost::unordered::erase_if(runtime.event_days, [&](const auto& entry) {
        if (entry.first >= day) return false;
        for (const economic_event_id id : entry.second) runtime.accepted_events.erase(id);
        return true;
    });
}

const EconomyAcceptedEvent* economy_find_accepted_event(economic_event_id id) {
    const auto& accepted = economy_runtime().accepted_events;
    auto found = accepted.find(id);
    return found == accepted.end() ? nullptr : &found->second;
}
