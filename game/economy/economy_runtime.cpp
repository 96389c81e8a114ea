#include "game/economy/economy_runtime.h"

#include <algorithm>

#include "game/economy/economic_production_recording.h"
#include "game/simulation/world_clock.h"

namespace {

EconomyRuntime runtime;

// When the first day was not stored with the state: whether accounting began after the day did.
bool first_day_began_before(s64 first_day, f64 accounting_epoch) {
    const f64 day_start = static_cast<f64>(first_day - 1) * world_clock_day_seconds;
    return day_start < accounting_epoch;
}

}  // namespace

std::size_t EconomyPlayerDayKeyHash::operator()(const EconomyPlayerDayKey& key) const noexcept {
    // The flat map mixes the bits further; this only has to keep both halves.
    return std::hash<u64>{}(static_cast<u64>(key.game_day) * 0x9E3779B97F4A7C15ull ^ key.owner_id.value);
}

std::size_t EconomyDayKindKeyHash::operator()(const EconomyDayKindKey& key) const noexcept {
    return std::hash<u64>{}(static_cast<u64>(key.game_day) * 0x9E3779B97F4A7C15ull ^ to_underlying(key.item_type));
}

const EconomyRuntime& economy_runtime() {
    return runtime;
}

EconomyAcceptedEvent economy_keep_event(const EconomicProductionEvent& event) {
    EconomyAcceptedEvent kept{event.id,   event.producer_id, event.game_created, event.location,
                              event.kind, event.source_id,   event.line_count,   {}};
    const auto count = static_cast<std::size_t>(
        std::clamp<s32>(event.line_count, 0, static_cast<s32>(economic_production_line_limit)));
    kept.lines.assign(event.lines.begin(), event.lines.begin() + static_cast<std::ptrdiff_t>(count));
    return kept;
}

EconomicProductionEvent economy_event_of(const EconomyAcceptedEvent& kept) {
    EconomicProductionEvent event;
    event.id = kept.id;
    event.producer_id = kept.producer_id;
    event.game_created = kept.game_created;
    event.location = kept.location;
    event.kind = kept.kind;
    event.source_id = kept.source_id;
    event.line_count = kept.line_count;
    std::ranges::copy(kept.lines, event.lines.begin());
    return event;
}

EconomyRuntime& economy_runtime_mutable() {
    return runtime;
}

void economy_reset_runtime(bool keep_config) {
    // The closing wealth snapshots own their lines; a fresh record lets every one of them go.
    runtime = EconomyRuntime{};
    economy_clear_configs(keep_config);
    economy_reset_event_id();
}

void economy_initialize_runtime(f64 accounting_epoch, s64 open_day, const std::vector<EconomyItemConfig>& frozen,
                                s64 first_day, bool first_day_partial) {
    if (economy_live_configs().empty()) init_economy_config();
    runtime.accounting_epoch = accounting_epoch;
    runtime.open_day = open_day < 1 ? 1 : open_day;
    const bool first_day_given = first_day >= 1;
    runtime.first_day = first_day_given ? first_day : runtime.open_day;
    runtime.first_day_partial =
        first_day_given ? first_day_partial : first_day_began_before(runtime.first_day, accounting_epoch);
    economy_set_frozen_configs(frozen);
    runtime.initialised = true;
    economy_remember_event_id(economic_event_id{0});
}

bool economy_counts_from_epoch(f64 game_created) {
    // Written so that a NaN time compares false and never counts.
    return game_created >= runtime.accounting_epoch;
}
