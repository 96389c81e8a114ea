// Values written into a stopped world behind the server's back, as a damaged or hand-edited
// database would hold them, then a start: a value the start cannot go on from stops it with code 1
// and a line naming its row; a row the game could not have made is set aside, named, and the
// server runs on without it.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "support/colony.h"
#include "support/server_database.h"
#include "support/server_process.h"

namespace {

// A start that stops on its stored values does so before it listens: long before this.
constexpr double stop_wait_s = 30;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// The clock and the economy's open day every later step starts from: a time the clock cannot run
// from, an epoch that is no time, or an open day far from the clock's day. Before, an infinite clock
// or one of 1e15 with the open day still at day 1 closed one day after the other for ever.
TEST(StoredValues, AClockOrOpenDayNoPlayMakesStopsTheStartNamingItsRow) {
    TestServer first;
    ASSERT_TRUE(start_ready(first)) << server_output(first);
    const std::string url = first.database_url;
    ASSERT_EQ(stop_test_server(first, SIGTERM), 0) << server_output(first);
    const std::string clock = "UPDATE world_clock SET elapsed_game_seconds = ";
    const std::string economy = "UPDATE economy_state SET ";
    const std::string sound_clock = clock + "30000";
    const std::string sound_economy = economy + "accounting_epoch = 21600, open_day = 1";

    const struct {
        std::string stored;
        std::string line;
    } cases[] = {
        {clock + "'Infinity'", "read.world_clock: row 1 elapsed_game_seconds=Infinity "},
        {clock + "'NaN'", "read.world_clock: row 1 elapsed_game_seconds=NaN "},
        {clock + "1e16", "read.world_clock: row 1 elapsed_game_seconds=10000000000000000 "},
        {clock + "1e15", "read.economy_state: row 1 open_day=1 cannot go on from the clock's day 11574074075;"},
        {economy + "open_day = 1000000000000000", "read.economy_state: row 1 open_day=1000000000000000 "},
        {economy + "accounting_epoch = 'NaN'", "read.economy_state: row 1 accounting_epoch=NaN "},
    };
    for (const auto& stored : cases) {
        SCOPED_TRACE(stored.stored);
        sql_run(url, sound_clock);
        sql_run(url, sound_economy);
        sql_run(url, stored.stored);
        TestServer again;
        ASSERT_TRUE(start_test_server(again, {}, url));
        const std::optional<int> code = wait_for_exit(again.process, stop_wait_s);
        if (!code) kill_now(again);
        EXPECT_EQ(code, 1) << server_output(again);
        EXPECT_TRUE(contains(server_output(again), stored.line)) << server_output(again);
    }

    // Six days behind the clock is a close whose writes were lost, and the start catches up.
    sql_run(url, sound_economy);
    sql_run(url, clock + std::to_string(6 * 86400 + 30000));
    TestServer caught_up;
    ASSERT_TRUE(start_ready(caught_up, url)) << server_output(caught_up);
    EXPECT_EQ(stop_test_server(caught_up, SIGTERM), 0) << server_output(caught_up);
    EXPECT_EQ(sql_number(url, "SELECT open_day FROM economy_state"), 7);
}
