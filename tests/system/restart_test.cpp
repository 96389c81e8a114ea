// The persistence promise against the real binary and a real database: whatever moment the server
// stops at (a clean stop, SIGKILL, a database that refuses writes for a while), the database holds a
// state the game could have been in, and a restarted server carries on from it.
//
// The colonies are played through the client's requests; what the server holds is read through the
// debug query, what it stored straight from the database.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/packet/serializer.h"
#include "game/exchange/bid_order.h"
#include "game/world/generated_ids.h"
#include "game/world/tile_geometry.h"
#include "support/game_client.h"
#include "support/server_process.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

struct PgConnClose {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct PgResultClear {
    void operator()(PGresult* result) const { PQclear(result); }
};

// The rows of a query, each row's cells joined by '|'; empty when the query failed.
std::vector<std::string> sql_rows(const std::string& url, const std::string& query) {
    std::unique_ptr<PGconn, PgConnClose> connection(PQconnectdb(url.c_str()));
    std::unique_ptr<PGresult, PgResultClear> result(PQexec(connection.get(), query.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
        << query << ": " << PQresultErrorMessage(result.get());
    std::vector<std::string> rows;
    if (status != PGRES_TUPLES_OK) return rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        std::string line;
        for (int column = 0; column < PQnfields(result.get()); ++column) {
            if (column > 0) line += '|';
            line += PQgetvalue(result.get(), row, column);
        }
        rows.push_back(std::move(line));
    }
    return rows;
}

std::string sql_cell(const std::string& url, const std::string& query) {
    const std::vector<std::string> rows = sql_rows(url, query);
    return rows.empty() ? "" : rows.front();
}

s64 sql_number(const std::string& url, const std::string& query) {
    const std::string cell = sql_cell(url, query);
    return cell.empty() ? 0 : std::stoll(cell);
}

std::string joined(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& row : rows) out += row + "\n";
    return out;
}

std::string kind_id(std::string_view table, std::string_view name) {
    return "(SELECT id FROM " + std::string(table) + " WHERE name = '" + std::string(name) + "')";
}

// Waits for a condition read from the database, asked every 20 ms rather than in a busy loop; the
// client polls meanwhile so the server's messages do not pile up.
bool eventually(GameClient& client, const std::function<bool()>& done, f64 timeout_s = 60) {
    return client.wait(done, timeout_s, 20);
}

// The home chunk and its eight neighbours.
ChunkSet chunks_around(world_tile tile) {
    return chunk_square(chunk_key_of_tile(tile), 3);
}

// The stored world that stays put while nobody works: players, owned blocks and tombstones,
// stockpiles, orders, transactions, goods by owner and kind, elf workers and tasks.
std::string stored_world(const std::string& url) {
    const char* queries[] = {
        "SELECT id, username, starting_bundle_issued FROM users ORDER BY id",
        "SELECT id, block_type, owner_id, x, y, deleted, build_progress, needed_materials FROM blocks "
        "WHERE owner_id IS NOT NULL OR deleted ORDER BY id",
        "SELECT id, owner_id, start_x, start_y, end_x, end_y, capacity FROM stockpiles ORDER BY id",
        "SELECT id, owner_id, exchange_id, item_type, price, volume FROM bid_orders ORDER BY id",
        "SELECT id, owner_id, exchange_id, item_type, price, volume FROM ask_orders ORDER BY id",
        "SELECT id, price, volume, buyer, seller FROM transactions ORDER BY id",
        "SELECT s.owner_id, t.name, sum(s.count) FROM item_stacks s JOIN item_types t ON t.id = s.item_type "
        "WHERE (s.state & 1) = 0 GROUP BY 1, 2 ORDER BY 1, 2",
        "SELECT id, owner_id FROM entities WHERE owner_id IS NOT NULL AND owner_id <> 0 AND NOT deleted ORDER BY id",
        "SELECT id, task_type, owner_id, parent_id FROM tasks ORDER BY id",
    };
    std::string out;
    for (const char* query : queries) out += joined(sql_rows(url, query)) + "--\n";
    return out;
}

// The promise that any stored state keeps: every stack has a slot, each player with a bundle has its
// gold and one elf worker, nobody has a second bundle, and the gold held for resting bids is what
// they promise.
void expect_stored_state_sound(const std::string& url) {
    EXPECT_EQ(sql_number(url,
                         "SELECT count(*) FROM item_stacks s LEFT JOIN item_slots l ON l.stack_id = s.id "
                         "WHERE l.stack_id IS NULL"),
              0);
    const std::string elves =
        "SELECT owner_id, count(*) FROM entities WHERE entity_type = " + kind_id("entity_types", "Elf") +
        " AND NOT deleted GROUP BY 1 ORDER BY 1";
    const std::string bundled = "SELECT id, 1 FROM users WHERE starting_bundle_issued ORDER BY 1";
    EXPECT_EQ(joined(sql_rows(url, elves)), joined(sql_rows(url, bundled)));
    const s64 players = sql_number(url, "SELECT count(*) FROM users WHERE starting_bundle_issued");
    EXPECT_EQ(sql_number(url, "SELECT coalesce(sum(count), 0) FROM item_stacks WHERE (state & 1) = 0 AND item_type = " +
                                  kind_id("item_types", "Gold")),
              1000 * players);
    const std::string reserved_gold =
        "SELECT s.owner_id, sum(s.count) FROM item_stacks s JOIN item_slots l ON l.stack_id = s.id WHERE l.owner_kind "
        "= 5 AND s.state = 2 AND s.item_type = " +
        kind_id("item_types", "Gold") + " GROUP BY 1 ORDER BY 1";
    const std::string promised_gold =
        "SELECT owner_id, sum(price * volume) FROM bid_orders WHERE volume > 0 GROUP BY 1 ORDER BY 1";
    EXPECT_EQ(joined(sql_rows(url, reserved_gold)), joined(sql_rows(url, promised_gold)));
}

struct Colony {
    world_tile home{};
    std::optional<GameClient> connection{std::in_place};

    GameClient& client() { return *connection; }
    // A client of its own for the next server.
    void fresh_client() { connection.emplace(); }
};

// A started server on a fresh database (or the given one), ready for clients.
bool start_ready(TestServer& server, std::optional<std::string> url = std::nullopt) {
    return start_test_server(server, {}, std::move(url)) && wait_for_server_ready(server, 60);
}

bool join(Colony& colony, const TestServer& server, std::string_view name) {
    if (!colony.client().connect(server.port)) return false;
    const std::optional<world_tile> home = colony.client().login_and_onboard(name);
    if (!home) return false;
    colony.home = *home;
    return true;
}

// A working day that does not end: the clock stands at 09:00.
bool keep_working(GameClient& client) {
    return client.request(RPC_CLIENT_ID::DEBUG_SET_WORLD_CLOCK, 9.0 * 3600.0, 0.0);
}
// A night that does not end: elf workers rest and nothing they hold moves.
bool keep_resting(GameClient& client) {
    return client.request(RPC_CLIENT_ID::DEBUG_SET_WORLD_CLOCK, 23.0 * 3600.0, 0.0);
}

// The world seed of a server started without one; generated blocks' ids follow from it.
constexpr u64 default_world_seed = 1337;

// Marks every tree within `radius` tiles of the tile for felling; requests for tiles without a tree
// are refused by the server and change nothing.
void fell_trees_around(GameClient& client, world_tile centre, s64 radius) {
    for (s64 y = centre.y - radius; y <= centre.y + radius; ++y) {
        for (s64 x = centre.x - radius; x <= centre.x + radius; ++x) {
            const world_tile tile{x, y};
            client.request(RPC_CLIENT_ID::SELECT_TREE, tile,
                           make_generated_id(default_world_seed, to_underlying(BLOCK_TYPE::TREE), tile));
        }
    }
}

std::string owned_blocks_of_type(u64 owner, std::string_view type) {
    return "SELECT id, x, y FROM blocks WHERE NOT deleted AND owner_id = " + std::to_string(owner) +
           " AND block_type = " + kind_id("block_types", type) + " ORDER BY id";
}

struct PlacedBlock {
    u64 id = 0;
    world_tile tile{};
};

std::optional<PlacedBlock> first_placed(const std::string& url, u64 owner, std::string_view type) {
    const std::string row = sql_cell(url, owned_blocks_of_type(owner, type));
    if (row.empty()) return std::nullopt;
    PlacedBlock block;
    std::sscanf(row.c_str(), "%lu|%ld|%ld", &block.id, &block.tile.x, &block.tile.y);
    return block;
}

// Two debug round trips: the second query is read in a later frame than the first, so every request
// sent before the first has been carried out.
bool settle(GameClient& client) {
    return client.query({0, 0}, {0, 0}).has_value() && client.query({0, 0}, {0, 0}).has_value();
}

// Asks for the block at each candidate tile in turn until one is stored; some tiles hold trees or
// water.
std::optional<PlacedBlock> place_near(Colony& colony, const std::string& url, RPC_CLIENT_ID request,
                                      std::string_view type, std::vector<world_tile> offsets) {
    for (const world_tile offset : offsets) {
        const world_tile tile{colony.home.x + offset.x, colony.home.y + offset.y};
        if (request == RPC_CLIENT_ID::SPAWN_WORKSHOP) {
            colony.client().request(request, tile, u8{1});  // woodwork
        } else {
            colony.client().request(request, tile);
        }
        settle(colony.client());
        std::optional<PlacedBlock> placed;
        const bool stored = eventually(
            colony.client(),
            [&] {
                placed = first_placed(url, colony.client().player(), type);
                return placed.has_value();
            },
            5);
        if (stored) return placed;
    }
    return std::nullopt;
}

}  // namespace

namespace {

const std::vector<world_tile> near_offsets = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {3, 3}, {-3, 3}, {3, -3}, {-3, -3}};

s64 felled_trees(const std::string& url) {
    return sql_number(url,
                      "SELECT count(*) FROM blocks WHERE deleted AND block_type = " + kind_id("block_types", "Tree"));
}

// Walls whose build is done.
s64 walls_standing(const std::string& url) {
    return sql_number(url, "SELECT count(*) FROM blocks WHERE NOT deleted AND block_type = " +
                               kind_id("block_types", "Wall") + " AND (state & 4) = 0");
}

// The exchange's book of bids as the server answers for it, best first: each order's id, owner,
// price and volume. (Its time is kept to the microsecond the database holds.)
std::optional<std::string> bid_book(GameClient& client, const PlacedBlock& exchange) {
    if (!client.request(RPC_CLIENT_ID::GET_BID_ORDERS, exchange.tile, exchange.id)) return std::nullopt;
    const std::optional<TestMessage> reply = client.wait_for(event_of(RPC_SERVER_ID::BID_ORDERS_SNAPSHOT));
    if (!reply) return std::nullopt;
    Packet packet = packet_from_bytes(*reply);
    u8 type = 0;
    u16 event = 0;
    s64 tile_x = 0;
    s64 tile_y = 0;
    u64 exchange_id = 0;
    std::vector<BidOrder> orders;
    if (!packet_read(packet, &type) || !packet_read(packet, &event) || !packet_read(packet, &tile_x) ||
        !packet_read(packet, &tile_y) || !packet_read(packet, &exchange_id) || !packet_read(packet, &orders)) {
        return std::nullopt;
    }
    std::string book;
    for (const BidOrder& order : orders) {
        book += std::to_string(order.id.value) + "|" + std::to_string(order.owner_id.value) + "|" +
                std::to_string(order.price) + "|" + std::to_string(order.volume) + "\n";
    }
    return book;
}

// Calls the request for the exchange until it stands: the debug picture lists the exchanges.
std::optional<PlacedBlock> place_exchange(Colony& colony) {
    for (const world_tile offset : near_offsets) {
        const world_tile tile{colony.home.x + offset.x, colony.home.y + offset.y};
        colony.client().request(RPC_CLIENT_ID::SPAWN_EXCHANGE, tile);
        settle(colony.client());
        const std::optional<DebugGameStateSnapshot> seen = colony.client().query(tile, tile);
        if (seen && seen->exchange_count == 1) return PlacedBlock{seen->exchanges[0].id.value, tile};
    }
    return std::nullopt;
}

// Gold at the exchange, then bids that rest: nobody offers logs.
bool rest_bids(Colony& colony, const std::string& url, const PlacedBlock& exchange) {
    const u8 gold = to_underlying(ITEM_TYPE::GOLD);
    const u8 log = to_underlying(ITEM_TYPE::LOG);
    if (!colony.client().request(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, exchange.tile, exchange.id, gold, s64{200}))
        return false;
    const std::string held =
        "SELECT coalesce(sum(s.count), 0) FROM item_stacks s JOIN item_slots l ON l.stack_id = "
        "s.id WHERE l.owner_kind = 5 AND s.owner_id = " +
        std::to_string(colony.client().player());
    if (!eventually(
            colony.client(), [&] { return sql_number(url, held) == 200; }, 90))
        return false;
    for (const s64 price : {s64{3}, s64{5}, s64{3}}) {
        colony.client().request(RPC_CLIENT_ID::BID_ORDER, exchange.tile, exchange.id, log, price, s64{4});
    }
    return eventually(colony.client(), [&] { return sql_number(url, "SELECT count(*) FROM bid_orders") == 3; });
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
    ASSERT_TRUE(keep_working(alice.client()));

    const std::optional<PlacedBlock> exchange = place_exchange(alice);
    ASSERT_TRUE(exchange) << server_output(first);
    const std::optional<PlacedBlock> workshop =
        place_near(alice, url, RPC_CLIENT_ID::SPAWN_WORKSHOP, "Workshop", {{4, 0}, {0, 4}, {-4, 0}, {0, -4}});
    ASSERT_TRUE(workshop) << server_output(first);
    for (const world_tile offset : {world_tile{5, 1}, world_tile{5, 2}, world_tile{5, 3}}) {
        alice.client().request(RPC_CLIENT_ID::SPAWN_WALL, world_tile{alice.home.x + offset.x, alice.home.y + offset.y});
    }
    alice.client().request(RPC_CLIENT_ID::SPAWN_STOCKPILE, world_tile{alice.home.x - 6, alice.home.y - 6},
                           world_tile{alice.home.x - 5, alice.home.y - 5});
    fell_trees_around(alice.client(), alice.home, 5);
    ASSERT_TRUE(rest_bids(alice, url, *exchange)) << server_output(first);
    ASSERT_TRUE(eventually(
        alice.client(), [&] { return felled_trees(url) >= 1; }, 90))
        << server_output(first);

    // Once the workshop stands, an axe is ordered; the craft is under way once its tasks are stored.
    const std::string workshop_built =
        "SELECT count(*) FROM blocks WHERE id = " + std::to_string(workshop->id) + " AND (state & 4) = 0";
    ASSERT_TRUE(eventually(
        alice.client(), [&] { return sql_number(url, workshop_built) == 1; }, 120))
        << server_output(first);
    alice.client().request(RPC_CLIENT_ID::CRAFT_ORDER, workshop->id, workshop->tile, u8{1},
                           to_underlying(ITEM_TYPE::AXE), s32{1});
    const std::string crafting = "SELECT count(*) FROM tasks WHERE task_type IN (3, 4)";
    ASSERT_TRUE(eventually(alice.client(), [&] { return sql_number(url, crafting) > 0; }))
        << joined(sql_rows(url, "SELECT id, data FROM blocks WHERE id = " + std::to_string(workshop->id)))
        << joined(sql_rows(url, "SELECT id, task_type, state, parent_id, assigned_elf_id FROM tasks ORDER BY id"))
        << stored_world(url);

    // Trees further out are marked for felling just before the night: their fellings are stored
    // with the rest and must carry on after the restart.
    const std::string fellings = "SELECT count(*) FROM tasks WHERE task_type = 13";
    fell_trees_around(alice.client(), alice.home, 10);
    ASSERT_TRUE(eventually(alice.client(), [&] { return sql_number(url, fellings) > 0; })) << server_output(first);

    // At rest, nothing moves: what is stored after the stop must be what the game held.
    ASSERT_TRUE(keep_resting(alice.client()));
    std::string before;
    ASSERT_TRUE(eventually(alice.client(), [&] {
        const std::string now = stored_world(url);
        const bool still = now == before;
        before = now;
        return still;
    }));
    const std::optional<DebugGameStateSnapshot> held = alice.client().query_everything();
    ASSERT_TRUE(held);
    const std::optional<std::string> book = bid_book(alice.client(), *exchange);
    ASSERT_TRUE(book);
    // The better price first, then the older of the two equal ones.
    ASSERT_EQ(std::ranges::count(*book, '\n'), 3) << *book;
    ASSERT_EQ(stop_test_server(first, SIGTERM), 0) << server_output(first);
    EXPECT_EQ(stored_world(url), before);

    expect_stored_state_sound(url);
    const s64 felled = felled_trees(url);
    const std::string bids_query = "SELECT id, price, volume FROM bid_orders ORDER BY id";
    const std::string bids = joined(sql_rows(url, bids_query));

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
        EXPECT_EQ(debug_item_total(*restored, kind, login->player), debug_item_total(*held, kind, login->player))
            << kind;
    }
    EXPECT_EQ(restored->elf_count, held->elf_count);
    EXPECT_EQ(restored->exchange_count, held->exchange_count);
    EXPECT_EQ(felled_trees(url), felled);
    // The bids rest as they were, in the order they came.
    EXPECT_EQ(joined(sql_rows(url, bids_query)), bids);
    EXPECT_EQ(bid_book(again.client(), *exchange), book);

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
                             kind_id("item_types", "Axe");
    EXPECT_TRUE(eventually(
        again.client(), [&] { return sql_number(url, axes) > 1; }, 120))
        << joined(sql_rows(url, "SELECT id, data FROM blocks WHERE block_type = " + kind_id("block_types", "Workshop")))
        << joined(sql_rows(url, "SELECT id, task_type, state, parent_id, assigned_elf_id FROM tasks ORDER BY id"));
    EXPECT_EQ(stop_test_server(second, SIGTERM), 0) << server_output(second);
    expect_stored_state_sound(url);
}

namespace {

// Logs in again on a restarted server and waits until the colony's chunks are back.
bool rejoin(Colony& colony, const TestServer& server, std::string_view name) {
    colony.fresh_client();
    if (!colony.client().connect(server.port)) return false;
    const std::optional<GameLogin> login = colony.client().login(name);
    return login && login->result == LOGIN_RESULT::OK && colony.client().subscribe_and_wait(chunks_around(colony.home));
}

// Kills the server at once, as a power cut would.
void kill_now(TestServer& server) {
    EXPECT_EQ(stop_test_server(server, SIGKILL), 128 + SIGKILL);
}

s64 tasks_of_type(const std::string& url, s64 type) {
    return sql_number(url, "SELECT count(*) FROM tasks WHERE task_type = " + std::to_string(type));
}

constexpr s64 exchange_deposit_task_type = 5;

}  // namespace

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
    const std::string stored = joined(sql_rows(url, alices_rows));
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
    EXPECT_EQ(joined(sql_rows(url, alices_rows)), stored);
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
        owner + " AND item_type = " + kind_id("item_types", "Log");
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
                               held_stacks = joined(rows);
                               stored_stacks = joined(sql_rows(url, stacks_query));
                               return held_stacks == stored_stacks;
                           }))
        << "held:\n"
        << held_stacks << "stored:\n"
        << stored_stacks;
    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
    expect_stored_state_sound(url);
}
