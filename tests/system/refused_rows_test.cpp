// A row the database refuses holds back its whole frame, and every frame after it: the real binary
// is killed while the database still refuses one kind of row (a felled tree's tombstone, a
// newcomer's starting-bundle flag, an item stack), and what is stored must be a world the game could
// have been in, with no part of a change stored without the rest. A refusal that outlasts its bound
// stops the server with code 1 and a line naming the refused row and the database's message.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/colony.h"
#include "support/database_stall.h"
#include "support/game_client.h"
#include "support/server_database.h"
#include "support/server_process.h"
#include "support/stored_world.h"

namespace {

constexpr s64 logs_of_a_tree = 64;
constexpr std::string_view refusal_text = "refused by the test";
// Rolled-back tries of the refused frame seen before the kill: the refusal has outlasted a retry.
constexpr s64 tries_before_kill = 3;

s64 occurrences(const std::string& text, std::string_view part) {
    s64 count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

s64 refusals(TestServer& server) {
    wait_for_exit(server.process, 0.05);  // reads what it printed meanwhile
    return occurrences(server.process.err, refusal_text);
}

// Waits until the refusal has been met `more` times after now.
bool refused_again(TestServer& server, GameClient& client, s64 more) {
    const s64 before = refusals(server);
    return eventually(client, [&] { return refusals(server) >= before + more; });
}

void refuse(const std::string& url, std::string_view table, std::string_view event, std::string_view when) {
    sql_run(url, "CREATE FUNCTION refuse_rows() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '" +
                     std::string(refusal_text) + "'; END $$");
    sql_run(url, "CREATE TRIGGER refuse_rows BEFORE " + std::string(event) + " ON " + std::string(table) +
                     " FOR EACH ROW WHEN (" + std::string(when) + ") EXECUTE FUNCTION refuse_rows()");
}

s64 stored_logs(const std::string& url) {
    return sql_number(url, "SELECT coalesce(sum(count), 0) FROM item_stacks WHERE (state & 1) = 0 AND item_type = " +
                               sql_kind_id("item_types", "Log"));
}

s64 logs_produced(const std::string& url) {
    return sql_number(url,
                      "SELECT coalesce(sum(l.quantity), 0) FROM economic_production_lines l WHERE l.direction = 1 AND "
                      "l.item_type = " +
                          sql_kind_id("item_types", "Log"));
}

// Every log stored came from a tree stored as felled, with the event that recorded it.
void expect_logs_follow_the_trees(const std::string& url) {
    const s64 felled = felled_trees(url);
    EXPECT_EQ(stored_logs(url), logs_of_a_tree * felled) << "trees felled " << felled;
    EXPECT_EQ(logs_produced(url), logs_of_a_tree * felled) << "trees felled " << felled;
}

struct RefusedRow {
    const char* name;
    const char* table;
    const char* event;
    const char* when;
    // What the colony does while the row is refused; it waits until the refused write is made.
    std::function<void(TestServer&, Colony&)> act;
};

// A tree felled in memory, its logs in the world: its rows are in the refused frames.
void fell_until_refused(TestServer& server, Colony& alice) {
    ASSERT_TRUE(keep_working(alice.client()));
    fell_trees_around(alice.client(), alice.home, 8);
    ASSERT_TRUE(eventually(alice.client(), [&] {
        const std::optional<DebugGameStateSnapshot> held = alice.client().query_everything();
        return held && debug_item_total(*held, "Log", alice.client().player()) > 0;
    })) << server_output(server);
    ASSERT_TRUE(refused_again(server, alice.client(), tries_before_kill)) << server_output(server);
}

void newcomer_until_refused(TestServer& server, Colony& alice) {
    GameClient newcomer;
    ASSERT_TRUE(newcomer.connect(server.port));
    ASSERT_TRUE(newcomer.login("newcomer"));
    ASSERT_TRUE(refused_again(server, newcomer, tries_before_kill)) << server_output(server);
    alice.client().poll();
}

TEST(RefusedRows, AKillWhileARowIsRefusedStoresNoPartOfItsFrame) {
    const RefusedRow cases[] = {
        {"tombstone", "blocks", "INSERT OR UPDATE", "NEW.deleted", fell_until_refused},
        {"bundle flag", "users", "UPDATE", "NEW.starting_bundle_issued AND NOT OLD.starting_bundle_issued",
         newcomer_until_refused},
        {"stack", "item_stacks", "INSERT OR UPDATE", "true", fell_until_refused},
    };
    for (const RefusedRow& refused : cases) {
        SCOPED_TRACE(refused.name);
        TestServer server;
        ASSERT_TRUE(start_ready(server)) << server_output(server);
        const std::string url = server.database_url;
        Colony alice;
        ASSERT_TRUE(join(alice, server, "alice")) << server_output(server);
        refuse(url, refused.table, refused.event, refused.when);
        refused.act(server, alice);
        kill_now(server);
        ASSERT_TRUE(wait_for_server_backends_gone(url));
        expect_logs_follow_the_trees(url);
        expect_stored_state_sound(url);

        // Started again once the refusal is over, the world goes on from what was stored.
        sql_run(url, "DROP TRIGGER refuse_rows ON " + std::string(refused.table));
        TestServer again;
        ASSERT_TRUE(start_ready(again, url)) << server_output(again);
        EXPECT_EQ(stop_test_server(again, SIGTERM), 0) << server_output(again);
        expect_logs_follow_the_trees(url);
        expect_stored_state_sound(url);
    }
}

// The bound's stop: nothing is written after it, and the line says what the database refused.
TEST(RefusedRows, ARefusalPastItsBoundStopsTheServerWithOne) {
    TestServer server;
    ASSERT_TRUE(start_test_server_with_limits(server, R"({"database_refusal_s": 1})"));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);
    refuse(server.database_url, "users", "UPDATE", "NEW.starting_bundle_issued");
    GameClient newcomer;
    ASSERT_TRUE(newcomer.connect(server.port));
    const std::optional<GameLogin> login = newcomer.login("newcomer");
    ASSERT_TRUE(login) << server_output(server);
    EXPECT_EQ(wait_for_exit(server.process, 30), 1) << server_output(server);
    const std::string line =
        "The database went on refusing update.users.starting_bundle id=" + std::to_string(newcomer.player()) + " for ";
    const std::size_t at = server.process.err.find(line);
    ASSERT_NE(at, std::string::npos) << server.process.err;
    const std::string rest = server.process.err.substr(at, server.process.err.find('\n', at) - at);
    EXPECT_NE(rest.find(refusal_text), std::string::npos) << rest;
    EXPECT_NE(rest.find("Shutting down."), std::string::npos) << rest;
    EXPECT_EQ(sql_number(server.database_url, "SELECT count(*) FROM users WHERE starting_bundle_issued"), 0);
}

}  // namespace
