// What an economy snapshot costs as the trades and production events of earlier days pile up: the
// argument is how many of each the nine closed days before today hold, beside 100 of each today.
// The report reads today's trades and events only, so its cost must stay flat across the arguments.
// And what a day's close costs for 1,000 players holding 10 stacks each: one walk over the stacks
// values every player. Without an economy
// file under the game root the compiled defaults are used (and said so once).
#include <benchmark/benchmark.h>

#include "game/economy/economy_daily_close.h"
#include "game/economy/economy_event_acceptance.h"
#include "game/economy/economy_projections.h"
#include "game/economy/economy_runtime.h"
#include "game/economy/economy_snapshot.h"
#include "game/exchange/transaction.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"

namespace {

constexpr f64 day_seconds = 86400.0;
constexpr s64 today = 10;
constexpr s64 per_day_today = 100;

void project_trade(u64 id, s64 day) {
    Transaction trade;
    trade.id = transaction_id{id};
    trade.buyer_id = player_id{1};
    trade.seller_id = player_id{2};
    trade.item_type = ITEM_TYPE::LOG;
    trade.price = 3;
    trade.volume = 5;
    trade.game_created = static_cast<f64>(day - 1) * day_seconds + 3600.0;
    economy_project_transaction(block_id{1}, trade);
}

void accept_event(u64 id, s64 day) {
    EconomicProductionEvent event;
    event.id = economic_event_id{id};
    event.producer_id = player_id{1};
    event.game_created = static_cast<f64>(day - 1) * day_seconds + 3600.0;
    event.line_count = 1;
    event.lines[0] = {ITEM_TYPE::LOG, 4, ECONOMIC_FLOW_DIRECTION::OUTPUT};
    economy_accept_production_event(event, false);
}

void BM_EconomySnapshotBesideEarlierDays(benchmark::State& state) {
    economy_reset_runtime(false);
    economy_initialize_runtime(0.0, today, {}, 1, false);
    const s64 earlier = state.range(0);
    u64 id = 1;
    for (s64 i = 0; i < earlier; ++i) {
        accept_event(id, 1 + i % (today - 1));
        project_trade(id++, 1 + i % (today - 1));
    }
    for (s64 i = 0; i < per_day_today; ++i) {
        accept_event(id, today);
        project_trade(id++, today);
    }
    const f64 now = static_cast<f64>(today - 1) * day_seconds + 7200.0;
    for (auto _ : state) {
        EconomySnapshot snapshot = economy_build_snapshot(player_id{1}, now);
        benchmark::DoNotOptimize(snapshot);
    }
    economy_reset_runtime(false);
}
BENCHMARK(BM_EconomySnapshotBesideEarlierDays)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_EconomyCloseOfManyPlayers(benchmark::State& state) {
    const u64 players = static_cast<u64>(state.range(0));
    constexpr u64 stacks_each = 10;
    for (u64 p = 1; p <= players; ++p) {
        Player player = player_defaults();
        player.id = player_id{p};
        add_player(std::move(player));
    }
    s64 day = 1;
    for (auto _ : state) {
        state.PauseTiming();
        economy_reset_runtime(true);
        economy_initialize_runtime(0.0, day, {}, 1, false);
        for (u64 p = 1; p <= players; ++p) {
            for (u64 s = 0; s < stacks_each; ++s) {
                const ITEM_TYPE kind = s % 2 == 0 ? ITEM_TYPE::GOLD : ITEM_TYPE::LOG;
                economy_seed_holding({item_id{p * stacks_each + s}, player_id{p}, kind, 5, ITEM_STATE::NONE});
            }
        }
        state.ResumeTiming();
        economy_advance_day(static_cast<f64>(day) * day_seconds + 10.0);  // closes `day`
    }
    economy_reset_runtime(false);
    deinit_authoritative_players();
}
BENCHMARK(BM_EconomyCloseOfManyPlayers)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
