// Values written into a stopped world behind the server's back, as a damaged or hand-edited
// database would hold them, then a start: a value the start cannot go on from stops it with code 1
// and a line naming its row; a row the game could not have made is set aside, named, and the
// server runs on without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/colony.h"
#include "support/game_client.h"
#include "support/server_database.h"
#include "support/server_process.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"

namespace {

// A start that stops on its stored values does so before it listens: long before this.
constexpr double stop_wait_s = 30;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string text(u64 value) {
    return std::to_string(value);
}

// The first id of the query's answer, as text.
std::string first_id(const std::string& url, const std::string& query) {
    return sql_cell(url, query + " ORDER BY id LIMIT 1");
}

// Alice's colony as play leaves it: an exchange with three resting bids, a wall and a workshop
// waiting for their builds, a wheat field, two stockpiles; and bob beside her.
struct StoppedWorld {
    std::string url;
    u64 alice = 0;
    u64 bob = 0;
    PlacedBlock exchange;
};

void make_world(StoppedWorld& world) {
    TestServer server;
    ASSERT_TRUE(start_ready(server)) << server_output(server);
    world.url = server.database_url;
    const std::string& url = world.url;
    Colony alice;
    ASSERT_TRUE(join(alice, server, "alice")) << server_output(server);
    world.alice = alice.client().player();
    ASSERT_TRUE(keep_working(alice.client()));
    const std::optional<PlacedBlock> exchange = place_exchange(alice);
    if (!exchange) {
        FAIL() << server_output(server);
    }
    world.exchange = *exchange;
    ASSERT_TRUE(rest_bids(alice, url, world.exchange)) << server_output(server);
    ASSERT_TRUE(place_near(alice, url, RPC_CLIENT_ID::SPAWN_WALL, "Wall", near_offsets)) << server_output(server);
    ASSERT_TRUE(place_near(alice, url, RPC_CLIENT_ID::SPAWN_WORKSHOP, "Workshop", {{4, 0}, {0, 4}, {-4, 0}, {0, -4}}))
        << server_output(server);
    const world_tile home = alice.home;
    alice.client().request(RPC_CLIENT_ID::SPAWN_WHEATS, world_tile{home.x + 6, home.y + 6},
                           world_tile{home.x + 7, home.y + 7});
    alice.client().request(RPC_CLIENT_ID::SPAWN_STOCKPILE, world_tile{home.x - 6, home.y - 6},
                           world_tile{home.x - 5, home.y - 5});
    alice.client().request(RPC_CLIENT_ID::SPAWN_STOCKPILE, world_tile{home.x - 6, home.y + 6},
                           world_tile{home.x - 4, home.y + 7});
    const std::string owned = " WHERE owner_id = " + text(world.alice);
    ASSERT_TRUE(eventually(alice.client(), [&] {
        return sql_number(url, "SELECT count(*) FROM stockpiles" + owned) == 2 &&
               sql_number(url, "SELECT count(*) FROM blocks" + owned +
                                   " AND block_type = " + sql_kind_id("block_types", "Wheat")) > 0;
    })) << server_output(server);
    ASSERT_TRUE(keep_resting(alice.client()));
    Colony bob;
    ASSERT_TRUE(join(bob, server, "bob")) << server_output(server);
    world.bob = bob.client().player();
    ASSERT_TRUE(settle(alice.client()));
    ASSERT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
}

// The texts joined, so that no long chain of + builds a statement or a line.
std::string join(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (const std::string_view part : parts) joined += part;
    return joined;
}

// The rows the damage is written into, by id as text.
struct Damaged {
    std::string alice, bob, wall, workshop, wheat, small_pile, large_pile, bid, alices_elf, bobs_elf;
};

Damaged pick_rows(const StoppedWorld& world) {
    const std::string& url = world.url;
    Damaged rows;
    rows.alice = text(world.alice);
    rows.bob = text(world.bob);
    const std::string of_alice = join({" WHERE owner_id = ", rows.alice});
    const auto block_of = [&](std::string_view type) {
        return first_id(
            url, join({"SELECT id FROM blocks", of_alice, " AND block_type = ", sql_kind_id("block_types", type)}));
    };
    rows.wall = block_of("Wall");
    rows.workshop = block_of("Workshop");
    rows.wheat = block_of("Wheat");
    rows.small_pile = first_id(url, join({"SELECT id FROM stockpiles", of_alice}));
    rows.large_pile = sql_cell(url, join({"SELECT max(id) FROM stockpiles", of_alice}));
    rows.bid = first_id(url, join({"SELECT id FROM bid_orders", of_alice}));
    const std::string elf_of =
        join({"SELECT id FROM entities WHERE entity_type = ", sql_kind_id("entity_types", "Elf"), " AND owner_id = "});
    rows.alices_elf = first_id(url, elf_of + rows.alice);
    rows.bobs_elf = first_id(url, elf_of + rows.bob);
    return rows;
}

// Tasks whose parents loop (one its own parent, two each other's with a third below them) and one
// of bob's under a root of alice's; then a value outside play in each of the other rows.
std::vector<std::string> damage(const Damaged& rows) {
    const std::string walk = sql_kind_id("task_types", "WalkTask");
    const auto task = [&](u64 id, const std::string& owner, std::optional<u64> parent) {
        return join({"(", text(id), ", ", walk, ", ", owner, ", ", parent ? text(*parent) : "NULL", ", 1, 0, 0)"});
    };
    const std::string tasks = join({task(900001, rows.alice, 900001), ", ", task(900002, rows.alice, 900003), ", ",
                                    task(900003, rows.alice, 900002), ", ", task(900004, rows.alice, 900003), ", ",
                                    task(900006, rows.alice, std::nullopt), ", ", task(900005, rows.bob, 900006)});
    return {
        "INSERT INTO tasks(id, task_type, owner_id, parent_id, state, location_x, location_y) VALUES " + tasks,
        "UPDATE stockpiles SET capacity = -100 WHERE id = " + rows.small_pile,
        "UPDATE stockpiles SET capacity = 4611686018427387904 WHERE id = " + rows.large_pile,
        "UPDATE bid_orders SET volume = 4000 WHERE id = " + rows.bid,
        "UPDATE blocks SET build_progress = -1000 WHERE id = " + rows.wall,
        "UPDATE blocks SET data = data || '{\"craft_progress\": -1000}' WHERE id = " + rows.workshop,
        "UPDATE blocks SET data = data || '{\"growthprogress\": -1000}' WHERE id = " + rows.wheat,
        "UPDATE entities SET data = jsonb_set(data, '{abilities,crafting}', '0') WHERE id = " + rows.alices_elf,
        "UPDATE entities SET data = data || jsonb_build_object('name', repeat('x', 5000)) WHERE id = " + rows.bobs_elf,
        "UPDATE users SET camera_x = 'NaN', camera_position_set = true WHERE id = " + rows.bob,
    };
}

// The line that names each damaged row (the camera's up to its first coordinate).
std::vector<std::string> set_aside_lines(const Damaged& rows) {
    const std::string_view aside = " is outside what play makes; setting aside.";
    return {
        "read.tasks: task 900001 parent_id=900001 leads back to the task; setting aside.",
        "read.tasks: task 900002 parent_id=900003 leads back to the task; setting aside.",
        "read.tasks: task 900003 parent_id=900002 leads back to the task; setting aside.",
        "read.tasks: task 900004 parent_id=900003 is set aside; setting aside.",
        join({"read.tasks: task 900005 parent_id=900006 is a task of player ", rows.alice, ", not of owner ", rows.bob,
              "; setting aside."}),
        join({"read.stockpiles: stockpile ", rows.small_pile,
              " capacity=-100 is not its area's tile count 1; setting aside."}),
        join({"read.stockpiles: stockpile ", rows.large_pile,
              " capacity=4611686018427387904 is not its area's tile count 2; setting aside."}),
        join({"read.bid_orders: order ", rows.bid, " volume=4000 at price 3 is more than owner ", rows.alice,
              " holds in reserve; setting aside."}),
        join({"read.blocks: block ", rows.wall, " build_progress=-1000", aside}),
        join({"read.blocks: block ", rows.workshop, " craft_progress=-1000", aside}),
        join({"read.blocks: block ", rows.wheat, " growthprogress=-1000", aside}),
        join({"read.entities: entity ", rows.alices_elf, " abilities.crafting=0", aside}),
        join({"read.entities: entity ", rows.bobs_elf, " name=5000 bytes", aside}),
        join({"read.users: user ", rows.bob, " camera_x=NaN "}),
    };
}

// A tile of the player's home: where its bundle was laid.
world_tile home_of(const std::string& url, const std::string& player) {
    const std::string bundle =
        join({"FROM item_slots l JOIN item_stacks s ON s.id = l.stack_id WHERE s.owner_id = ", player,
              " ORDER BY s.id LIMIT 1"});
    return {sql_number(url, "SELECT l.x " + bundle), sql_number(url, "SELECT l.y " + bundle)};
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
    const std::string open_day = "SELECT open_day FROM economy_state";
    for (int wait = 0; wait < 600 && sql_number(url, open_day) != 7; ++wait) wait_for_exit(caught_up.process, 0.05);
    EXPECT_EQ(sql_number(url, open_day), 7);
    EXPECT_EQ(stop_test_server(caught_up, SIGTERM), 0) << server_output(caught_up);
}

// Rows that play never makes, each written into a stopped world: the start sets each aside with a
// line naming its table, id and field, restores the rest, and serves its players. Before, each was
// restored as it stood, the NaN camera was handed to bob at his login, no line named any of them,
// and alice's client had no answer to its look at the bids.
TEST(StoredValues, RowsNoPlayMakesAreSetAsideNamedAndTheRestIsRestored) {
    StoppedWorld world;
    ASSERT_NO_FATAL_FAILURE(make_world(world));
    const std::string& url = world.url;
    const Damaged rows = pick_rows(world);
    for (const std::string& statement : damage(rows)) sql_run(url, statement);

    TestServer again;
    ASSERT_TRUE(start_ready(again, url)) << server_output(again);
    Colony alice;
    alice.home = home_of(url, rows.alice);
    ASSERT_TRUE(rejoin(alice, again, "alice")) << server_output(again);
    GameClient bob;
    ASSERT_TRUE(bob.connect(again.port));
    const std::optional<GameLogin> login = bob.login("bob");
    ASSERT_TRUE(login && login->result == LOGIN_RESULT::OK);
    EXPECT_TRUE(std::isfinite(login->camera_x) && std::isfinite(login->camera_y))
        << login->camera_x << " " << login->camera_y;
    ASSERT_TRUE(bob.subscribe_and_wait(chunks_around(home_of(url, rows.bob)))) << server_output(again);

    bool all_said = true;
    for (const std::string& line : set_aside_lines(rows)) {
        const bool said = wait_for_stdout(again.process, line, 1);
        EXPECT_TRUE(said) << line;
        all_said = all_said && said;
    }
    if (!all_said) ADD_FAILURE() << server_output(again);
    // The two bids within the reserve rest as before; the one set aside does not.
    const std::optional<std::string> book = bid_book(alice.client(), world.exchange);
    ASSERT_TRUE(book);
    EXPECT_EQ(std::ranges::count(*book, '\n'), 2) << *book;
    EXPECT_FALSE(contains(*book, "|4000\n")) << *book;
    EXPECT_TRUE(settle(alice.client())) << server_output(again);
    EXPECT_EQ(stop_test_server(again, SIGTERM), 0) << server_output(again);
    // Set aside, not deleted: each row is met again at the next start.
    EXPECT_EQ(sql_number(url, "SELECT count(*) FROM tasks WHERE id BETWEEN 900001 AND 900006"), 6);
    EXPECT_EQ(sql_number(url, "SELECT volume FROM bid_orders WHERE id = " + rows.bid), 4000);
}
