#include "game/simulation/player_holdings.h"

#include <optional>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/interval_line.h"
#include "engine/interval_line_table.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/entity/entity.h"
#include "game/entity/entity_storage.h"
#include "game/exchange/exchange.h"
#include "game/server_limits.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/build_task.h"
#include "game/task/exchange_withdraw_task.h"
#include "game/task/gather_task.h"
#include "game/task/hunt_task.h"
#include "game/task/mine_ore_task.h"
#include "game/task/reap_task.h"
#include "game/task/sow_task.h"
#include "game/task/woodcut_task.h"
#include "game/world/tilemap.h"

namespace {

// By player; a player's line goes once it has logged out and its interval is over.
IntervalLineTable<player_id> limit_lines;
using EntityCounts = boost::unordered_flat_map<player_id, s64, std::hash<player_id>>;
bool counts_held = false;
// The owned entities of every owner, as the drain under way counted them; none between drains.
std::optional<EntityCounts> held_counts;

EntityCounts count_owned_entities() {
    EntityCounts counts;
    for (ChunkGroup* group : tilemap.active_groups) {
        kind_storage_for_each(*group->entities, [&](Entity& entity) {
            if (entity.owner_id != player_id{} && !entity_is_destroyed(entity)) counts[entity.owner_id] += 1;
        });
    }
    return counts;
}

s64 count_of(const EntityCounts& counts, player_id player) {
    const auto found = counts.find(player);
    return found == counts.end() ? 0 : found->second;
}

}  // namespace

bool player_may_keep(player_id player, std::string_view limit_name, s64 limit, s64 kept, s64 more) {
    if (kept + more <= limit) return true;
    const f64 interval_s = server_limits().bound_log_interval_s;
    const f64 now_s = monotonic_seconds();
    IntervalLine& line =
        interval_line_of(limit_lines, player, now_s, interval_s, [](player_id key) { return !player_logged_in(key); });
    if (const s64 times = interval_line_due(line, now_s, interval_s)) {
        log_warning(CONTENT, "Player % meets its bound % = %; % commands refused.", player, limit_name, limit, times);
    }
    return false;
}

template <class TaskKind>
s64 player_tasks_of_kind(const Player& player) {
    if (player.task_manager == nullptr || player.task_manager->tasks == nullptr) return 0;
    return kind_array<TaskKind>(*player.task_manager->tasks).size();
}

template s64 player_tasks_of_kind<WoodCutTask>(const Player&);
template s64 player_tasks_of_kind<MineOreTask>(const Player&);
template s64 player_tasks_of_kind<HuntTask>(const Player&);
template s64 player_tasks_of_kind<GatherTask>(const Player&);
template s64 player_tasks_of_kind<ReapTask>(const Player&);
template s64 player_tasks_of_kind<ExchangeWithdrawTask>(const Player&);

s64 player_fields_ordered(const Player& player) {
    return player_tasks_of_kind<SowTask>(player);
}

s64 player_build_sites(const Player& player) {
    return player_tasks_of_kind<BuildTask>(player);
}

s64 player_spawned_entities(player_id player) {
    if (!counts_held) return count_of(count_owned_entities(), player);
    if (!held_counts) held_counts = count_owned_entities();
    return count_of(*held_counts, player);
}

void note_player_entity_spawned(player_id player) {
    if (held_counts) (*held_counts)[player] += 1;
}

void hold_player_entity_counts() {
    counts_held = true;
    held_counts.reset();
}

void release_player_entity_counts() {
    counts_held = false;
    held_counts.reset();
}

s64 player_resting_orders(const Exchange& exchange, player_id player) {
    const auto found = exchange.resting_by_owner.find(player);
    return found == exchange.resting_by_owner.end() ? 0 : found->second;
}
