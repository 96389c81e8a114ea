// An old world starts like a young one: the start reads of the stored past only what the running
// economy keeps (the last 30 closed days, each kind's newest final price and each player's newest
// closing wealth), and what it then reports and closes is what the whole history gives.
//
// The history is written straight into a stopped world's tables; the real binary starts on it.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "engine/packet/serializer.h"
#include "game/economy/economy_snapshot.h"
#include "support/game_client.h"
#include "support/server_database.h"
#include "support/server_message.h"
#include "support/server_process.h"
#include "support/stored_history.h"
#include "support/test_client.h"

namespace {

constexpr s64 closed_days = 100;
constexpr s64 open_day = closed_days + 1;
constexpr s64 logs_last_priced = 23;  // long before the last 30 days
constexpr s64 quiet_account = stored_history_first_account;
constexpr s64 quiet_account_last_valued = 10;

const std::string log_kind = "(SELECT id FROM item_types WHERE name = 'Log')";

std::optional<EconomySnapshot> ask_snapshot(GameClient& client) {
    client.connection().clear_inbox();
    if (!client.request(RPC_CLIENT_ID::GET_ECONOMY_SNAPSHOT)) return std::nullopt;
    const std::optional<TestMessage> message = client.wait_for(event_of(RPC_SERVER_ID::ECONOMY_SNAPSHOT));
    if (!message) return std::nullopt;
    Packet packet = packet_from_bytes(*message);
    u8 type = 0;
    u16 event = 0;
    EconomySnapshot snapshot;
    if (!packet_read(packet, &type) || !packet_read(packet, &event) || !packet_read(packet, &snapshot)) {
        return std::nullopt;
    }
    return snapshot;
}

// A history whose newest Log price and whose quiet account's newest closing wealth lie long before
// the last 30 days, and no Log fill that would price the open day by the market.
void write_uneven_history(const std::string& url) {
    write_stored_history(url, {3, closed_days, 400, 0});
    sql_run(url, "DELETE FROM daily_item_prices WHERE item_type = " + log_kind + " AND game_day > " +
                     std::to_string(logs_last_priced));
    sql_run(url, "DELETE FROM daily_player_wealth WHERE player_id = " + std::to_string(quiet_account) +
                     " AND game_day > " + std::to_string(quiet_account_last_valued));
    sql_run(url, "DELETE FROM transactions WHERE item_type = " + log_kind);
}

std::string restored_line(const TestServer& server) {
    const std::size_t at = server.process.out.find("Economy restored");
    return at == std::string::npos ? "" : server.process.out.substr(at, server.process.out.find('\n', at) - at);
}

TEST(OldWorldStart, ReadsOnlyWhatItKeepsAndReportsAndClosesAsTheWholePastGives) {
    TestServer first;
    ASSERT_TRUE(start_test_server(first) && wait_for_server_ready(first)) << server_output(first);
    ASSERT_EQ(stop_test_server(first, SIGTERM), 0) << server_output(first);
    const std::string& url = first.database_url;
    write_uneven_history(url);
    const s64 accounts = sql_number(url, "SELECT count(*) FROM users WHERE id <> 0");
    const s64 log_price = sql_number(url, "SELECT price FROM daily_item_prices WHERE item_type = " + log_kind +
                                              " AND game_day = " + std::to_string(logs_last_priced));

    TestServer old;
    ASSERT_TRUE(start_test_server(old, {}, url) && wait_for_server_ready(old)) << server_output(old);
    // 30 days of records and of every account valued but the quiet one, 30 days of prices of every
    // kind but Log, and the newest before them of Log and of the quiet account.
    const s64 kinds = sql_number(url, "SELECT count(*) FROM economy_base_prices");
    EXPECT_NE(restored_line(old).find(" days=30 final_prices=" + std::to_string(30 * (kinds - 1) + 1) +
                                      " closing_wealths=" + std::to_string(30 * (accounts - 1) + 1)),
              std::string::npos)
        << restored_line(old);

    GameClient quiet;
    ASSERT_TRUE(quiet.connect(old.port) && quiet.login("past0")) << server_output(old);
    const std::optional<EconomySnapshot> report = ask_snapshot(quiet);
    ASSERT_TRUE(report) << server_output(old);
    EXPECT_EQ(report->game_day, open_day);
    EXPECT_EQ(
        report->previous_closing_wealth,
        sql_number(url, "SELECT total FROM daily_player_wealth WHERE player_id = " + std::to_string(quiet_account) +
                            " AND game_day = " + std::to_string(quiet_account_last_valued)));
    ASSERT_EQ(report->history.size(), 30u);
    for (std::size_t back = 0; back < report->history.size(); ++back) {
        const EconomicDailySummary& day = report->history[back];
        EXPECT_EQ(day.game_day, closed_days - static_cast<s64>(back));
        EXPECT_EQ(day.world_wealth, 50000 + day.game_day);
        EXPECT_EQ(day.player_closing_wealth, 0);
    }
    bool log_carried = false;
    for (const EconomicItemPrice& price : report->prices) {
        if (price.item_type != ITEM_TYPE::LOG) continue;
        log_carried = price.source == ECONOMIC_PRICE_SOURCE::CARRIED && price.price == log_price;
    }
    EXPECT_TRUE(log_carried);
    quiet.disconnect();
    ASSERT_EQ(stop_test_server(old, SIGTERM), 0) << server_output(old);

    // A day later the start closes the open day from what it kept: Log carries its old price, and
    // every account is valued.
    sql_run(url, "UPDATE world_clock SET elapsed_game_seconds = elapsed_game_seconds + 86400");
    TestServer later;
    ASSERT_TRUE(start_test_server(later, {}, url) && wait_for_server_ready(later)) << server_output(later);
    const std::string closed = " WHERE game_day = " + std::to_string(open_day);
    // The close's rows go out in a frame's flush, after the ready line.
    ASSERT_TRUE(wait_until([&] { return sql_number(url, "SELECT count(*) FROM daily_economy" + closed) == 1; },
                           [&] { wait_for_stdout(later.process, "\x01 never printed \x01", 0.05); }))
        << server_output(later);
    EXPECT_EQ(
        sql_cell(url, "SELECT price || ' ' || source FROM daily_item_prices" + closed + " AND item_type = " + log_kind),
        std::to_string(log_price) + " 1");
    EXPECT_EQ(sql_number(url, "SELECT count(*) FROM daily_item_prices" + closed), kinds);
    EXPECT_EQ(sql_number(url, "SELECT count(*) FROM daily_player_wealth" + closed), accounts);
    ASSERT_EQ(stop_test_server(later, SIGTERM), 0) << server_output(later);
}

}  // namespace
