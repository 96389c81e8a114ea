#include "support/stored_history.h"

#include "engine/format.h"
#include "support/server_database.h"

namespace {

constexpr s64 exchanges = 8;
constexpr s64 first_exchange_x = 1'000'000;  // far from every home, so no start brings their chunks
constexpr f64 day_seconds = 86400.0;

void write_accounts(const std::string& url, s64 accounts) {
    sql_run(url, format("INSERT INTO subscriptions(id, stripe_subscription_id, stripe_checkout_id, status) "
                        "SELECT % + g, 'history', 'history', 'active' FROM generate_series(0, % - 1) g",
                        stored_history_first_account, accounts));
    sql_run(url, format("INSERT INTO users(id, username, password, firstname, lastname, email, subscription_id) "
                        "SELECT % + g, 'past' || g, '', 'Past', 'Player', 'past' || g || '@history.invalid', % + g "
                        "FROM generate_series(0, % - 1) g",
                        stored_history_first_account, stored_history_first_account, accounts));
}

// Prices and wealth vary by day and account, so that a day or an account read in the wrong place
// shows.
void write_days(const std::string& url, s64 days) {
    sql_run(url, format("INSERT INTO daily_economy SELECT d, 1000 + d, 400, 600 + d, 900 + d, 300, 600, 10 + d, "
                        "true, false, 50000 + d, 20000 + d, true FROM generate_series(1, %) d",
                        days));
    sql_run(url, format("INSERT INTO daily_item_prices SELECT d, b.item_type, b.price + mod(d, 5), 3, 7, 0, 1 "
                        "FROM generate_series(1, %) d CROSS JOIN economy_base_prices b",
                        days));
    sql_run(url,
            format("INSERT INTO daily_player_wealth SELECT d, u.id, 100 + d, mod(u.id, 97), 100 + d + mod(u.id, 97), "
                   "true FROM generate_series(1, %) d CROSS JOIN users u WHERE u.id <> 0",
                   days));
    sql_run(url,
            "INSERT INTO daily_player_wealth_items SELECT w.game_day, w.player_id, b.item_type, 2, b.price, "
            "2 * b.price, 0 FROM daily_player_wealth w CROSS JOIN (SELECT item_type, price FROM "
            "economy_base_prices ORDER BY item_type LIMIT 2) b");
}

// The fills go round the exchanges, the kinds and the accounts, evenly over the closed days and the
// open one, each an hour into its day.
void write_fills(const std::string& url, const StoredHistory& history) {
    sql_run(url, format("INSERT INTO blocks(block_type, owner_id, x, y, health, state, build_progress) "
                        "SELECT (SELECT id FROM block_types WHERE name = 'Exchange'), 0, % + 64 * g, %, 100, 0, 1 "
                        "FROM generate_series(0, % - 1) g",
                        first_exchange_x, first_exchange_x, exchanges));
    sql_run(url, format("WITH e AS (SELECT array_agg(id ORDER BY id) AS ids FROM blocks WHERE y = %), "
                        "k AS (SELECT array_agg(item_type ORDER BY item_type) AS kinds FROM economy_base_prices) "
                        "INSERT INTO transactions(id, price, volume, exchange_id, item_type, buyer, seller, "
                        "game_created) SELECT (SELECT COALESCE(MAX(id), 0) FROM transactions) + g, 10 + mod(g, 7), "
                        "1 + mod(g, 3), e.ids[1 + mod(g, %)], k.kinds[1 + mod(g, cardinality(k.kinds))], "
                        "% + mod(g, %), % + mod(g + 1, %), (g * % / %) * % + 3600 FROM generate_series(1, %) g, e, k",
                        first_exchange_x, exchanges, stored_history_first_account, history.accounts,
                        stored_history_first_account, history.accounts, history.closed_days + 1, history.fills + 1,
                        day_seconds, history.fills));
}

}  // namespace

void write_stored_history(const std::string& url, const StoredHistory& history) {
    write_accounts(url, history.accounts);
    write_days(url, history.closed_days);
    if (history.fills > 0) write_fills(url, history);
    const s64 open_day = history.closed_days + 1;
    sql_run(url, format("UPDATE economy_state SET open_day = %, first_day = 1", open_day));
    // Two hours into the clock's day: after every fill of the open day.
    sql_run(url, format("UPDATE world_clock SET elapsed_game_seconds = %",
                        static_cast<f64>(open_day - 1 + history.days_to_close) * day_seconds + 7200.0));
}
