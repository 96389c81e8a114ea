// Cancelling orders: what a cancel gives back, how it unlinks an order from anywhere in its level
// and a level from anywhere in its heap, the refusals that change nothing, and freeing a removed
// order once persistence is done with it.
#include <gtest/gtest.h>

#include <vector>

#include "game/exchange/order_book.h"
#include "game/exchange/order_cancellation.h"
#include "game/exchange/order_placement.h"
#include "support/exchange_world.h"

namespace {

using R = EXCHANGE_ACTION_RESULT;

constexpr player_id buyer{1};
constexpr player_id seller{2};

struct OrderCancellationTest : ExchangeWorldFixture {
    void SetUp() override {
        ExchangeWorldFixture::SetUp();
        add_players({1, 2});
        give(buyer, ITEM_TYPE::GOLD, 1000);
        give(seller, ITEM_TYPE::LOG, 100);
    }
    OrderBook& logs() { return *get_orderbook(exchange, ITEM_TYPE::LOG); }
    R cancel_bid(u64 id, player_id player = buyer) {
        return exchange_cancel_order(exchange, player, ORDER_TYPE::BIDORDER, id);
    }
    std::vector<u64> level_ids(s64 price) {
        std::vector<u64> ids;
        for (BidOrder* bid = find_bid_level(logs(), price)->head; bid != nullptr; bid = bid->next) {
            ids.push_back(bid->id.value);
        }
        return ids;
    }
};

TEST_F(OrderCancellationTest, APartlyFilledBidGivesBackWhatItStillHolds) {
    ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 5, 10), R::OK);
    ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 5, 4), R::OK);
    ASSERT_EQ(reserved_amount(buyer, ITEM_TYPE::GOLD), 30);
    take_changes();
    EXPECT_EQ(cancel_bid(1), R::OK);
    EXPECT_EQ(reserved_amount(buyer, ITEM_TYPE::GOLD), 0);
    EXPECT_EQ(free_amount(buyer, ITEM_TYPE::GOLD), 1000 - 20);
    BidOrder* bid = get_bid_order(exchange, bid_order_id{1});
    EXPECT_TRUE(bid->removed);
    EXPECT_EQ(bid->volume, 6);
    EXPECT_TRUE(logs().bidbook.tree.empty());
    EXPECT_TRUE(logs().bid_levels.empty());
    bool destroyed = false;
    for (const CommittedWorldChange& change : take_changes()) {
        destroyed |= change.kind == CommittedWorldObjectKind::EXCHANGE_BID_ORDER && change.id == 1 &&
                     change.operation == CommittedWorldOperation::DESTROY;
    }
    EXPECT_TRUE(destroyed);

    ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 7, 2), R::OK);
    EXPECT_EQ(exchange_cancel_order(exchange, seller, ORDER_TYPE::ASKORDER, 2), R::OK);
    EXPECT_EQ(reserved_amount(seller, ITEM_TYPE::LOG), 0);
    EXPECT_EQ(free_amount(seller, ITEM_TYPE::LOG), 96);
    EXPECT_TRUE(exchange_books_consistent(*exchange));
}

TEST_F(OrderCancellationTest, AnOrderLeavesFromAnywhereInItsLevelAndALevelFromAnywhereInItsHeap) {
    for (s64 price : {5, 5, 5, 5, 3, 7, 4})
        ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, price, 1), R::OK);
    EXPECT_EQ(cancel_bid(2), R::OK);  // the middle of 1 2 3 4
    EXPECT_EQ(level_ids(5), (std::vector<u64>{1, 3, 4}));
    EXPECT_EQ(cancel_bid(1), R::OK);  // the head
    EXPECT_EQ(level_ids(5), (std::vector<u64>{3, 4}));
    EXPECT_EQ(cancel_bid(4), R::OK);  // the tail
    EXPECT_EQ(level_ids(5), (std::vector<u64>{3}));
    EXPECT_EQ(find_bid_level(logs(), 5)->volume, 1);
    EXPECT_EQ(cancel_bid(5), R::OK);  // the only order at 3, not the best level
    EXPECT_EQ(find_bid_level(logs(), 3), nullptr);
    EXPECT_TRUE(exchange_books_consistent(*exchange));
    EXPECT_EQ(get_best_bid(logs())->price, 7);
    EXPECT_EQ(cancel_bid(6), R::OK);
    EXPECT_EQ(get_best_bid(logs())->price, 5);
    EXPECT_TRUE(exchange_books_consistent(*exchange));
}

TEST_F(OrderCancellationTest, RefusedCancelsChangeNothing) {
    ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 5, 2), R::OK);
    ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 6, 2), R::OK);
    ASSERT_EQ(cancel_bid(2), R::OK);
    take_changes();
    const struct {
        const char* what;
        Exchange* at;
        player_id player;
        ORDER_TYPE type;
        u64 id;
    } cases[] = {
        {"no exchange", nullptr, buyer, ORDER_TYPE::BIDORDER, 1},
        {"unknown player", exchange, player_id{99}, ORDER_TYPE::BIDORDER, 1},
        {"another player's order", exchange, seller, ORDER_TYPE::BIDORDER, 1},
        {"already removed", exchange, buyer, ORDER_TYPE::BIDORDER, 2},
        {"never issued", exchange, buyer, ORDER_TYPE::BIDORDER, 77},
        {"the other side's id", exchange, buyer, ORDER_TYPE::ASKORDER, 1},
        {"no order type", exchange, buyer, ORDER_TYPE::NONE, 1},
        {"past the order types", exchange, buyer, static_cast<ORDER_TYPE>(3), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchange_cancel_order(c.at, c.player, c.type, c.id), R::INVALID_REQUEST) << c.what;
        EXPECT_TRUE(take_changes().empty()) << c.what;
    }
    EXPECT_EQ(reserved_amount(buyer, ITEM_TYPE::GOLD), 10);
    EXPECT_FALSE(get_bid_order(exchange, bid_order_id{1})->removed);
    EXPECT_TRUE(exchange_books_consistent(*exchange));
}

TEST_F(OrderCancellationTest, OnlyARemovedOrderIsFreed) {
    ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 5, 1), R::OK);
    ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 9, 1), R::OK);
    EXPECT_FALSE(remove_projected_exchange_order(exchange, ORDER_TYPE::BIDORDER, 1));  // resting
    EXPECT_FALSE(remove_projected_exchange_order(exchange, ORDER_TYPE::BIDORDER, 0));
    EXPECT_FALSE(remove_projected_exchange_order(nullptr, ORDER_TYPE::BIDORDER, 1));
    ASSERT_EQ(cancel_bid(1), R::OK);
    EXPECT_FALSE(remove_projected_exchange_order(exchange, ORDER_TYPE::NONE, 1));
    EXPECT_FALSE(remove_projected_exchange_order(exchange, ORDER_TYPE::ASKORDER, 1));  // the ask of that number rests
    EXPECT_TRUE(remove_projected_exchange_order(exchange, ORDER_TYPE::BIDORDER, 1));
    EXPECT_EQ(get_bid_order(exchange, bid_order_id{1}), nullptr);
    EXPECT_FALSE(remove_projected_exchange_order(exchange, ORDER_TYPE::BIDORDER, 1));
    EXPECT_EQ(cancel_bid(1), R::INVALID_REQUEST);
    EXPECT_NE(get_ask_order(exchange, ask_order_id{1}), nullptr);
}

}  // namespace
