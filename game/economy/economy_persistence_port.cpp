#include "game/economy/economy_persistence_port.h"

namespace {
EconomyPersistenceHooks installed_hooks;
}

void set_economy_persistence_hooks(const EconomyPersistenceHooks& hooks) {
    installed_hooks = hooks;
}

void economy_persist_production_event_for_target(const EconomicProductionEvent& event) {
    if (installed_hooks.persist_production_event) installed_hooks.persist_production_event(event);
}

void economy_persist_finalized_day_for_target(s64 closed_day, s64 next_open_day) {
    if (installed_hooks.persist_finalized_day) installed_hooks.persist_finalized_day(closed_day, next_open_day);
}

bool economy_day_unstored_for_target(s64 closed_day) {
    return installed_hooks.day_unstored != nullptr && installed_hooks.day_unstored(closed_day);
}
