// The persistence promise against the real binary and a real database: whatever moment the server
// stops at (a clean stop, SIGKILL, a database that refuses writes for a while), the database holds a
// state the game could have been in, and a restarted server carries on from it, setting no stored
// row aside.
//
// The colonies are played through the client's requests; what the server holds is read through the
// debug query, what it stored straight from the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "game/simulation/player_timetable.h"
#include "game/world/tile_geometry.h"
#include "support/colony.h"
#include "support/game_client.h"
#include "support/server_database.h"
#include "support/server_process.h"
#include "support/stored_world.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

// What the busy colony leaves standing and resting before its stop.
struct BusyColony {
    PlacedBlock exchange;
    PlacedBlock workshop;
};

// An exchange, a workshop, walls, a stockpile, trees felled, bids resting, an axe ordered once the
// workshop stands (under way once its tasks are stored), and trees further out marked for felling
// just before the night, whose fellings are stored with the rest and must carry on after the restart.
void set_to_work(Colony& alice, const TestServer& server, BusyColony& busy) {
    const std::string& url = server.database_url;
    ASSERT_TRUE(keep_working(alice.client()));
    const std::optional<PlacedBlock> exchange = place_exchange(alice);
    ASSERT_TRUE(exchange) << server_output(server);
    const std::optional<PlacedBlock> workshop =
        place_near(alice, url, RPC_CLIENT_ID::SPAWN_WORKSHOP, "Workshop", {{4, 0}, {0, 4}, {-4, 0}, {0, -4}});
    ASSERT_TRUE(workshop) << server_output(server);
    busy = {*exchange, *workshop};
    for (const world_tile offset : {world_tile{5, 1}, world_tile{5, 2}, world_tile{5, 3}}) {
        alice.client().request(RPC_CLIENT_ID::SPAWN_WALL, world_tile{alice.home.x + offset.x, alice.home.y + offset.y});
    }
    alice.client().request(RPC_CLIENT_ID::SPAWN_STOCKPILE, world_tile{alice.home.x - 6, alice.home.y - 6},
                           world_tile{alice.home.x - 5, alice.home.y - 5});
    fell_trees_around(alice.client(), alice.home, 5);
    ASSERT_TRUE(rest_bids(alice, url, *exchange)) << server_output(server);
    ASSERT_TRUE(eventually(
        alice.client(), [&] { return felled_trees(url) >= 1; }, 90))
        << server_output(server);

    const std::string workshop_built =
        "SELECT count(*) FROM blocks WHERE id = " + std::to_string(workshop->id) + " AND (state & 4) = 0";
    ASSERT_TRUE(eventually(
        alice.client(), [&] { return sql_number(url, workshop_built) == 1; }, 120))
        << server_output(server);
    alice.client().request(RPC_CLIENT_ID::CRAFT_ORDER, workshop->id, workshop->tile, u8{1},
                           to_underlying(ITEM_TYPE::AXE), s32{1});
    const std::string crafting = "SELECT count(*) FROM tasks WHERE task_type IN (3, 4)";
    ASSERT_TRUE(eventually(alice.client(), [&] { return sql_number(url, crafting) > 0; }))
        << sql_lines(sql_rows(url, "SELECT id, data FROM blocks WHERE id = " + std::to_string(workshop->id)))
        << sql_lines(sql_rows(url, "SELECT id, task_type, state, parent_id, assigned_elf_id FROM tasks ORDER BY id"))
        << stored_world(url);

    const std::string fellings = "SELECT count(*) FROM tasks WHERE task_type = 13";
    fell_trees_around(alice.client(), alice.home, 10);
    ASSERT_TRUE(eventually(alice.client(), [&] { return sql_number(url, fellings) > 0; })) << server_output(server);
}

// What the game held at rest, to be found again after the restart.
struct HeldAtRest {
    std::string stored;  // the stored world, unchanged for a while
    DebugGameStateSnapshot seen{};
    std::string book;
};

// At rest, nothing moves: waits until the stored world stays put, then takes what the server holds.
void rest(Colony& alice, const BusyColony& busy, const std::string& url, HeldAtRest& held) {
    ASSERT_TRUE(keep_resting(alice.client()));
    ASSERT_TRUE(eventually(alice.client(), [&] {
        const std::string now = stored_world(url);
        const bool still = now == held.stored;
        held.stored = now;
        return still;
    }));
    const std::optional<DebugGameStateSnapshot> seen = alice.client().query_everything();
    ASSERT_TRUE(seen);
    held.seen = seen.value_or(DebugGameStateSnapshot{});
    const std::optional<std::string> book = bid_book(alice.client(), busy.exchange);
    ASSERT_TRUE(book);
    held.book = book.value_or("");
    // The better price first, then the older of the two equal ones.
    ASSERT_EQ(std::ranges::count(held.book, '\n'), 3) << held.book;
}

}  // namespace

// A busy colony stopped cleanly and started again: the stored world is the one the game held, the
// clients see it again, felled trees stay felled, the bids keep their order, and the work goes on.
TEST(Restart, ABusyColonyStoppedAndStartedCarriesOn) {
    TestServer first;
    ASSERT_TRUE(start_ready(first)) << server_output(first);
    const std::string url = first.database_url;
    Colony alice;
    ASSERT_TRUE(join(alice, first, "alice")) << server_output(first);
    BusyColony busy;
    ASSERT_NO_FATAL_FAILURE(set_to_work(alice, first, busy));
    HeldAtRest held;
    ASSERT_NO_FATAL_FAILURE(rest(alice, busy, url, held));
    ASSERT_EQ(stop_test_server(first, SIGTERM), 0) << server_output(first);
    EXPECT_EQ(stored_world(url), held.stored);

    expect_stored_state_sound(url);
    const s64 felled = felled_trees(url);
    const std::string bids_query = "SELECT id, price, volume FROM bid_orders ORDER BY id";
    const std::string bids = sql_lines(sql_rows(url, bids_query));

    TestServer second;
    ASSERT_TRUE(start_ready(second, url)) << server_output(second);
    Colony again;
    ASSERT_TRUE(again.client().connect(second.port));
    const std::optional<GameLogin> login = again.client().login("alice");
    ASSERT_TRUE(login && login->result == LOGIN_RESULT::OK);
    EXPECT_EQ(login->player, alice.client().player());
    again.home = alice.home;
    ASSERT_TRUE(keep_resting(again.client()));
    ASSERT_TRUE(again.client().subscribe_and_wait(chunks_around(alice.home))) << server_output(second);
    const std::optional<DebugGameStateSnapshot> restored = again.client().query_everything();
    ASSERT_TRUE(restored);
    for (const std::string_view kind : {"Gold", "Axe", "Log"}) {
        EXPECT_EQ(debug_item_total(*restored, kind, login->player), debug_item_total(held.seen, kind, login->player))
            << kind;
    }
    EXPECT_EQ(restored->elf_count, held.seen.elf_count);
    EXPECT_EQ(restored->exchange_count, held.seen.exchange_count);
    EXPECT_EQ(felled_trees(url), felled);
    // The bids rest as they were, in the order they came.
    EXPECT_EQ(sql_lines(sql_rows(url, bids_query)), bids);
    EXPECT_EQ(bid_book(again.client(), busy.exchange), held.book);

    // Back at work, the logs go on to the build sites until a wall stands.
    ASSERT_TRUE(keep_working(again.client()));
    EXPECT_TRUE(eventually(
        again.client(), [&] { return walls_standing(url) > 0; }, 120))
        << server_output(second);
    EXPECT_TRUE(eventually(
        again.client(), [&] { return felled_trees(url) > felled; }, 120))
        << server_output(second);
    // And the craft ordered before the stop makes its axe.
    const std::string axes = "SELECT coalesce(sum(count), 0) FROM item_stacks WHERE (state & 1) = 0 AND item_type = " +
                             sql_kind_id("item_types", "Axe");
    EXPECT_TRUE(eventually(
        again.client(), [&] { return sql_number(url, axes) > 1; }, 120))
        << sql_lines(sql_rows(
               url, "SELECT id, data FROM blocks WHERE block_type = " + sql_kind_id("block_types", "Workshop")))
        << sql_lines(sql_rows(url, "SELECT id, task_type, state, parent_id, assigned_elf_id FROM tasks ORDER BY id"));
    EXPECT_EQ(stop_test_server(second, SIGTERM), 0) << server_output(second);
    EXPECT_EQ(set_aside_lines(second), "");
    expect_stored_state_sound(url);
}

// Killed in the middle of onboarding, of a haul to the exchange and of placing and cancelling bids,
// the server starts again each time on a stored state the game could have been in.
TEST(Restart, SigkillAtAnyMomentLeavesASoundState) {
    TestServer server;
    ASSERT_TRUE(start_ready(server)) << server_output(server);
    const std::string url = server.database_url;
    Colony alice;
    ASSERT_TRUE(alice.client().connect(server.port));
    // Killed while the starter state is pending: no bundle, or one with its elf worker.
    ASSERT_TRUE(alice.client().login("alice"));
    kill_now(server);
    expect_stored_state_sound(url);

    TestServer onboarding;
    ASSERT_TRUE(start_ready(onboarding, url)) << server_output(onboarding);
    alice.fresh_client();
    ASSERT_TRUE(join(alice, onboarding, "alice")) << server_output(onboarding);
    ASSERT_TRUE(keep_working(alice.client()));
    const std::optional<PlacedBlock> exchange = place_exchange(alice);
    ASSERT_TRUE(exchange) << server_output(onboarding);
    const u8 gold = to_underlying(ITEM_TYPE::GOLD);
    alice.client().request(RPC_CLIENT_ID::SPAWN_STOCKPILE, world_tile{alice.home.x - 4, alice.home.y - 4},
                           world_tile{alice.home.x - 3, alice.home.y - 3});
    alice.client().request(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, exchange->tile, exchange->id, gold, s64{300});
    // Killed while the gold is on its way.
    ASSERT_TRUE(eventually(alice.client(), [&] { return tasks_of_type(url, exchange_deposit_task_type) > 0; }))
        << server_output(onboarding);
    kill_now(onboarding);
    EXPECT_EQ(set_aside_lines(onboarding), "");
    expect_stored_state_sound(url);

    // Each round asks for something and is killed at the moment its condition shows in the database.
    const u8 log = to_underlying(ITEM_TYPE::LOG);
    const std::string at_exchange =
        "SELECT coalesce(sum(s.count), 0) FROM item_stacks s JOIN item_slots l ON l.stack_id = s.id WHERE "
        "l.owner_kind = 5";
    const std::string bids = "SELECT count(*) FROM bid_orders WHERE volume > 0";
    const auto deposit = [&](s64 amount) {
        alice.client().request(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, exchange->tile, exchange->id, gold, amount);
    };
    const auto bid = [&](s64 price) {
        alice.client().request(RPC_CLIENT_ID::BID_ORDER, exchange->tile, exchange->id, log, price, s64{5});
    };
    s64 resting = 0;
    const struct {
        const char* moment;
        std::function<void()> act;
        std::function<bool()> killed_when;
    } rounds[] = {
        {"gold delivered", [&] { deposit(100); }, [&] { return sql_number(url, at_exchange) > 0; }},
        {"bids resting",
         [&] {
             bid(3);
             bid(4);
             bid(3);
         },
         [&] { return sql_number(url, bids) > 0; }},
        {"a bid cancelled",
         [&] {
             resting = sql_number(url, bids);
             const std::string first = sql_cell(url, "SELECT id FROM bid_orders ORDER BY id LIMIT 1");
             alice.client().request(RPC_CLIENT_ID::CANCEL_ORDER, exchange->tile, exchange->id,
                                    to_underlying(ORDER_TYPE::BIDORDER), static_cast<u64>(std::stoull(first)));
         },
         [&] { return sql_number(url, bids) < resting; }},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.moment);
        TestServer again;
        ASSERT_TRUE(start_ready(again, url)) << server_output(again);
        ASSERT_TRUE(rejoin(alice, again, "alice")) << server_output(again);
        ASSERT_TRUE(keep_working(alice.client()));
        round.act();
        ASSERT_TRUE(eventually(alice.client(), round.killed_when, 90)) << server_output(again);
        kill_now(again);
        EXPECT_EQ(set_aside_lines(again), "");
        expect_stored_state_sound(url);
    }

    TestServer last;
    ASSERT_TRUE(start_ready(last, url)) << server_output(last);
    ASSERT_TRUE(rejoin(alice, last, "alice")) << server_output(last);
    const std::optional<DebugGameStateSnapshot> held = alice.client().query_everything();
    ASSERT_TRUE(held);
    EXPECT_EQ(debug_item_total(*held, "Gold", alice.client().player()), 1000);
    EXPECT_EQ(debug_item_total(*held, "Axe", alice.client().player()), 1);
    EXPECT_EQ(held->elf_count, 1);
    EXPECT_EQ(stop_test_server(last, SIGTERM), 0) << server_output(last);
    EXPECT_EQ(set_aside_lines(last), "");
    expect_stored_state_sound(url);
}

// After a restart, a newcomer's bundle, elf worker and walls get ids of their own: nothing of a
// colony whose chunks are not loaded is overwritten.
TEST(Restart, BuildingAfterARestartOverwritesNothingUnloaded) {
    TestServer first;
    ASSERT_TRUE(start_ready(first)) << server_output(first);
    const std::string url = first.database_url;
    Colony alice;
    ASSERT_TRUE(join(alice, first, "alice")) << server_output(first);
    for (const world_tile offset : near_offsets) {
        alice.client().request(RPC_CLIENT_ID::SPAWN_WALL, world_tile{alice.home.x + offset.x, alice.home.y + offset.y});
    }
    ASSERT_TRUE(keep_resting(alice.client()));
    ASSERT_TRUE(settle(alice.client()));
    ASSERT_EQ(stop_test_server(first, SIGTERM), 0) << server_output(first);
    const std::string owner = std::to_string(alice.client().player());
    const std::string alices_rows =
        "SELECT 'block', id, block_type, x, y FROM blocks WHERE owner_id = " + owner +
        " UNION ALL SELECT 'entity', id, entity_type, 0, 0 FROM entities WHERE owner_id = " + owner +
        " UNION ALL SELECT 'stack', s.id, s.item_type, l.x, l.y FROM item_stacks s JOIN item_slots l ON l.stack_id = "
        "s.id WHERE s.owner_id = " +
        owner + " ORDER BY 1, 2";
    const std::string stored = sql_lines(sql_rows(url, alices_rows));
    ASSERT_NE(stored.find("block|"), std::string::npos) << stored;

    TestServer second;
    ASSERT_TRUE(start_ready(second, url)) << server_output(second);
    Colony bob;
    ASSERT_TRUE(join(bob, second, "bob")) << server_output(second);
    ASSERT_NE(chunk_key_of_tile(bob.home), chunk_key_of_tile(alice.home));
    for (const world_tile offset : near_offsets) {
        bob.client().request(RPC_CLIENT_ID::SPAWN_WALL, world_tile{bob.home.x + offset.x, bob.home.y + offset.y});
    }
    const std::string bobs_blocks =
        "SELECT count(*) FROM blocks WHERE owner_id = " + std::to_string(bob.client().player());
    ASSERT_TRUE(eventually(bob.client(), [&] { return sql_number(url, bobs_blocks) > 0; })) << server_output(second);
    ASSERT_TRUE(settle(bob.client()));
    EXPECT_EQ(stop_test_server(second, SIGTERM), 0) << server_output(second);
    EXPECT_EQ(set_aside_lines(second), "");
    EXPECT_EQ(sql_lines(sql_rows(url, alices_rows)), stored);
    expect_stored_state_sound(url);
}

// While the database refuses every stack write the game plays on; once the refusal is lifted, the
// retries bring the stored goods back to what the game holds.
TEST(Restart, WritesRefusedForAWhileEndEqualToMemory) {
    TestServer server;
    ASSERT_TRUE(start_ready(server)) << server_output(server);
    const std::string url = server.database_url;
    Colony alice;
    ASSERT_TRUE(join(alice, server, "alice")) << server_output(server);
    const std::string owner = std::to_string(alice.client().player());
    const std::string stored_logs =
        "SELECT coalesce(sum(count), 0) FROM item_stacks WHERE (state & 1) = 0 AND "
        "owner_id = " +
        owner + " AND item_type = " + sql_kind_id("item_types", "Log");
    sql_rows(url,
             "CREATE FUNCTION refuse_stacks() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
             "'stacks refused'; END $$");
    sql_rows(url,
             "CREATE TRIGGER refuse_stacks BEFORE INSERT OR UPDATE OR DELETE ON item_stacks FOR EACH ROW EXECUTE "
             "FUNCTION refuse_stacks()");

    ASSERT_TRUE(keep_working(alice.client()));
    fell_trees_around(alice.client(), alice.home, 8);
    s64 held_logs = 0;
    ASSERT_TRUE(eventually(alice.client(), [&] {
        const std::optional<DebugGameStateSnapshot> held = alice.client().query_everything();
        held_logs = held ? debug_item_total(*held, "Log", alice.client().player()) : 0;
        return held_logs > 0;
    })) << server_output(server);
    EXPECT_EQ(sql_number(url, stored_logs), 0);

    ASSERT_TRUE(keep_resting(alice.client()));
    sql_rows(url, "DROP TRIGGER refuse_stacks ON item_stacks");
    const std::string stacks_query =
        "SELECT t.name, s.count FROM item_stacks s JOIN item_types t ON t.id = "
        "s.item_type WHERE (s.state & 1) = 0 AND s.owner_id = " +
        owner + " ORDER BY 1, 2";
    std::string held_stacks;
    std::string stored_stacks;
    EXPECT_TRUE(eventually(alice.client(),
                           [&] {
                               const std::optional<DebugGameStateSnapshot> held = alice.client().query_everything();
                               if (!held) return false;
                               std::vector<std::string> rows;
                               for (s64 i = 0; i < held->item_count; ++i) {
                                   const DebugItemEntry& entry = held->items[static_cast<std::size_t>(i)];
                                   rows.push_back(std::string(debug_item_name(entry)) + "|" +
                                                  std::to_string(entry.count));
                               }
                               std::ranges::sort(rows);
                               held_stacks = sql_lines(rows);
                               stored_stacks = sql_lines(sql_rows(url, stacks_query));
                               return held_stacks == stored_stacks;
                           }))
        << "held:\n"
        << held_stacks << "stored:\n"
        << stored_stacks;
    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
    expect_stored_state_sound(url);
}

namespace {

s64 occurrences(const std::string& text, const std::string& part) {
    s64 count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A timetable whose write the database still refuses at the stop is lost with the process: the
// stop must say so with its exit code, as it does for every other row it could not store.
TEST(Restart, ATimetableStillRefusedAtTheStopEndsItWithCodeOne) {
    TestServer server;
    ASSERT_TRUE(start_ready(server)) << server_output(server);
    const std::string url = server.database_url;
    GameClient alice;
    ASSERT_TRUE(alice.connect(server.port));
    ASSERT_TRUE(alice.login_and_onboard("alice", 180).has_value()) << server_output(server);
    sql_rows(url,
             "CREATE FUNCTION refuse_timetables() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
             "'timetables refused'; END $$");
    sql_rows(url,
             "CREATE TRIGGER refuse_timetables BEFORE UPDATE OF timetable ON users FOR EACH ROW EXECUTE FUNCTION "
             "refuse_timetables()");

    PlayerTimetable resting{.schema_version = player_timetable_schema_version};
    resting.slots.fill(ELF_TIMETABLE_ACTIVITY::FREE_TIME);
    ASSERT_TRUE(alice.request(RPC_CLIENT_ID::SET_PLAYER_TIMETABLE, resting));
    // The refused write is tried again with everything of the frames after it, a few times a second;
    // by its third try the stop finds it, and all that waits behind it, unstored.
    const std::string write =
        "upsert.users.timetable sql=\"UPDATE users SET timetable = $1::jsonb WHERE id = $2\" "
        "params=owner=" +
        std::to_string(alice.player());
    const s64 written_before = occurrences(server.process.out, write);
    ASSERT_TRUE(eventually(alice, [&] {
        wait_for_exit(server.process, 0.05);  // reads what it printed meanwhile
        return occurrences(server.process.out, write) >= written_before + 3;
    })) << server_output(server);

    EXPECT_EQ(stop_test_server(server, SIGTERM), 1) << server_output(server);
    EXPECT_NE(server_output(server).find("Shutdown: some persistent state could not be stored."), std::string::npos);
}

}  // namespace
