// Two players trade through one exchange against the real binary, from the goods their elf workers
// carry in to the goods they carry out: the seller's logs and the buyer's gold deposited, a bid and
// an ask that cross, and each side's proceeds withdrawn. Every unit of gold and logs is accounted
// for in memory and in the stored rows.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "game/object/object.h"
#include "support/colony.h"
#include "support/game_client.h"
#include "support/server_database.h"
#include "support/server_process.h"

namespace {

constexpr s64 starting_gold = 1000;
constexpr s64 gold_in = 300;
constexpr s64 logs_in = 20;
constexpr s64 traded = 10;
constexpr s64 bid_price = 5;
constexpr s64 ask_price = 4;  // below the bid: the fill is at the resting bid's price

// What the player holds at the exchange, as stored.
s64 stored_at_exchange(const std::string& url, u64 player, std::string_view item_name) {
    return sql_number(url,
                      "SELECT coalesce(sum(s.count), 0) FROM item_stacks s JOIN item_slots l ON l.stack_id = s.id "
                      "WHERE l.owner_kind = 5 AND s.owner_id = " +
                          std::to_string(player) + " AND s.item_type = " + sql_kind_id("item_types", item_name));
}

// Waits for a condition read from the server, keeping both players' connections served meanwhile:
// a client left unpolled for long is dropped.
bool eventually_both(Colony& one, Colony& other, const std::function<bool()>& done, f64 timeout_s = 60) {
    return eventually(
        one.client(),
        [&] {
            other.client().poll(0);
            return done();
        },
        timeout_s);
}

// The player's goods of the kind lying free on the ground, as stored.
s64 lying_free(const std::string& url, u64 player, std::string_view item_name) {
    return sql_number(url,
                      "SELECT coalesce(sum(s.count), 0) FROM item_stacks s JOIN item_slots l ON l.stack_id = s.id "
                      "WHERE l.owner_kind = 1 AND s.state = 0 AND s.owner_id = " +
                          std::to_string(player) + " AND s.item_type = " + sql_kind_id("item_types", item_name));
}

// The player's goods of the kind anywhere, as the server holds them now.
std::optional<s64> held(GameClient& client, u64 player, std::string_view item_name) {
    const std::optional<DebugGameStateSnapshot> seen = client.query_everything(player);
    if (!seen) return std::nullopt;
    return debug_item_total(*seen, item_name, player);
}

s64 elf_workers_around(GameClient& client, world_tile centre) {
    const std::optional<DebugGameStateSnapshot> seen =
        client.query({centre.x - 16, centre.y - 16}, {centre.x + 16, centre.y + 16});
    return seen ? seen->elf_count : -1;
}

// A second elf worker of the colony beside the other's home. The homes lie chunks apart, with no
// way generated between them, so the worker there is the only one of its colony that can reach the
// goods and the exchange there.
bool worker_beside(Colony& colony, const Colony& other) {
    for (const world_tile offset : near_offsets) {
        const s64 before = elf_workers_around(colony.client(), other.home);
        colony.client().request(RPC_CLIENT_ID::SPAWN_ELF, world_tile{other.home.x - offset.x, other.home.y - offset.y});
        settle(colony.client());
        if (elf_workers_around(colony.client(), other.home) == before + 1) return true;
    }
    return false;
}

}  // namespace

// The buyer's exchange stands at its home, where its starting gold lies; the seller's worker
// beside it fells trees there for the logs it sells.
TEST(ExchangeTrade, TwoPlayersDepositTradeAndWithdraw) {
    TestServer server;
    ASSERT_TRUE(start_ready(server)) << server_output(server);
    const std::string& url = server.database_url;
    Colony buyer;
    Colony seller;
    ASSERT_TRUE(join(buyer, server, "buyer")) << server_output(server);
    ASSERT_TRUE(join(seller, server, "seller")) << server_output(server);
    const u64 buyer_id = buyer.client().player();
    const u64 seller_id = seller.client().player();
    ASSERT_TRUE(keep_working(buyer.client()));
    const std::optional<PlacedBlock> exchange = place_exchange(buyer);
    ASSERT_TRUE(exchange) << server_output(server);
    ASSERT_TRUE(worker_beside(seller, buyer)) << server_output(server);
    // The exchange is built from the first logs to fall, whoever felled them; the logs the seller
    // sells are those left lying free once it stands.
    fell_trees_around(seller.client(), buyer.home, 6);
    const std::string exchange_built =
        "SELECT count(*) FROM blocks WHERE id = " + std::to_string(exchange->id) + " AND (state & 4) = 0";
    ASSERT_TRUE(eventually_both(
        seller, buyer,
        [&] { return sql_number(url, exchange_built) == 1 && lying_free(url, seller_id, "Log") >= logs_in; }, 90))
        << server_output(server);

    // Deposits: gold from the buyer's bundle, logs from the felled trees.
    const u8 gold = to_underlying(ITEM_TYPE::GOLD);
    const u8 log = to_underlying(ITEM_TYPE::LOG);
    buyer.client().request(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, exchange->tile, exchange->id, gold, gold_in);
    seller.client().request(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, exchange->tile, exchange->id, log, logs_in);
    ASSERT_TRUE(eventually_both(buyer, seller, [&] {
        return stored_at_exchange(url, buyer_id, "Gold") == gold_in &&
               stored_at_exchange(url, seller_id, "Log") == logs_in;
    })) << server_output(server);

    // The bid rests; the ask crosses it and fills at the bid's price.
    buyer.client().request(RPC_CLIENT_ID::BID_ORDER, exchange->tile, exchange->id, log, bid_price, traded);
    settle(buyer.client());
    seller.client().request(RPC_CLIENT_ID::ASK_ORDER, exchange->tile, exchange->id, log, ask_price, traded);
    const s64 paid = bid_price * traded;
    ASSERT_TRUE(eventually_both(buyer, seller, [&] {
        return sql_number(url, "SELECT count(*) FROM transactions") == 1 &&
               stored_at_exchange(url, seller_id, "Gold") == paid && stored_at_exchange(url, buyer_id, "Log") == traded;
    })) << server_output(server);
    EXPECT_EQ(sql_cell(url, "SELECT buyer, seller, price, volume FROM transactions"),
              std::to_string(buyer_id) + "|" + std::to_string(seller_id) + "|" + std::to_string(bid_price) + "|" +
                  std::to_string(traded));

    // Each side carries its proceeds out; what is left at the exchange is what was not traded.
    seller.client().request(RPC_CLIENT_ID::EXCHANGE_WITHDRAW, exchange->tile, exchange->id, gold, paid);
    buyer.client().request(RPC_CLIENT_ID::EXCHANGE_WITHDRAW, exchange->tile, exchange->id, log, traded);
    ASSERT_TRUE(eventually_both(buyer, seller, [&] {
        return stored_at_exchange(url, seller_id, "Gold") == 0 && stored_at_exchange(url, buyer_id, "Log") == 0;
    })) << server_output(server);
    EXPECT_EQ(stored_at_exchange(url, buyer_id, "Gold"), gold_in - paid);
    EXPECT_EQ(stored_at_exchange(url, seller_id, "Log"), logs_in - traded);
    EXPECT_EQ(held(buyer.client(), buyer_id, "Gold"), starting_gold - paid);
    EXPECT_EQ(held(buyer.client(), buyer_id, "Log"), traded);
    EXPECT_EQ(held(seller.client(), seller_id, "Gold"), starting_gold + paid);
    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
}
