// The books' lookups and counters, and rebuilding books from stored orders and fills: restored
// orders rest in the order given, raise the counters past their ids, and trade like placed ones.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "game/exchange/exchange_assets.h"
#include "game/exchange/order_book.h"
#include "game/exchange/order_ids.h"
#include "game/exchange/order_placement.h"
#include "support/exchange_world.h"

namespace {

using R = EXCHANGE_ACTION_RESULT;

TEST(OrderBook, EachTradeableKindHasItsBookAndNoOtherKindHasOne) {
    OrderBookSet books;
    const struct {
        ITEM_TYPE kind;
        OrderBook* book;
    } cases[] = {
        {ITEM_TYPE::BERRY, &books.berry},
        {ITEM_TYPE::ITEMBED, &books.itembed},
        {ITEM_TYPE::ITEMWHEAT, &books.itemwheat},
        {ITEM_TYPE::LOG, &books.log},
        {ITEM_TYPE::IRONOREITEM, &books.ironoreitem},
        {ITEM_TYPE::RAWMEAT, &books.rawmeat},
        {ITEM_TYPE::BREAD, &books.bread},
        {ITEM_TYPE::FLOUR, &books.flour},
        {ITEM_TYPE::NONE, nullptr},
        {ITEM_TYPE::GOLD, nullptr},
        {ITEM_TYPE::AXE, nullptr},
        {ITEM_TYPE::PICKAXE, nullptr},
        {static_cast<ITEM_TYPE>(12), nullptr},
        {static_cast<ITEM_TYPE>(255), nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orderbook_for_item_type(&books, c.kind), c.book) << int{to_underlying(c.kind)};
        if (c.book != nullptr) {
            EXPECT_EQ(c.book->item_type, c.kind);
        }
    }
    EXPECT_EQ(orderbook_for_item_type(nullptr, ITEM_TYPE::LOG), nullptr);
    EXPECT_EQ(get_orderbook(nullptr, ITEM_TYPE::LOG), nullptr);
    EXPECT_EQ(get_best_bid(books.log), nullptr);
    EXPECT_EQ(get_best_ask(books.log), nullptr);

    EXPECT_EQ(order_type_name(ORDER_TYPE::ASKORDER), "AskOrder");
    EXPECT_EQ(order_type_name(ORDER_TYPE::BIDORDER), "BidOrder");
    EXPECT_EQ(order_type_name(ORDER_TYPE::NONE), "");
    EXPECT_EQ(order_type_from_index(0), ORDER_TYPE::ASKORDER);
    EXPECT_EQ(order_type_from_index(1), ORDER_TYPE::BIDORDER);
    EXPECT_EQ(order_type_from_index(2), ORDER_TYPE::NONE);
    EXPECT_EQ(order_type_from_index(-1), ORDER_TYPE::NONE);
}

TEST(OrderBook, EachKindOfIdHasItsOwnCounter) {
    reset_exchange_id_counters();
    EXPECT_EQ(allocate_bid_order_id(), bid_order_id{1});
    EXPECT_EQ(allocate_bid_order_id(), bid_order_id{2});
    EXPECT_EQ(allocate_ask_order_id(), ask_order_id{1});
    remember_transaction_id(transaction_id{40});
    remember_transaction_id(transaction_id{7});
    EXPECT_EQ(allocate_transaction_id(), transaction_id{41});
    reset_exchange_id_counters();
    EXPECT_EQ(allocate_transaction_id(), transaction_id{1});
}

struct OrderRestoreTest : ExchangeWorldFixture {
    static std::unique_ptr<BidOrder> stored_bid(u64 id, s64 price, s64 volume) {
        auto bid = std::make_unique<BidOrder>();
        bid->id = bid_order_id{id};
        bid->owner_id = player_id{1};
        bid->item_type = ITEM_TYPE::LOG;
        bid->price = price;
        bid->volume = volume;
        return bid;
    }
};

TEST_F(OrderRestoreTest, StoredOrdersRestInTheOrderGivenAndTradeLikePlacedOnes) {
    add_players({1, 2});
    // Their reserve comes back with the stored stacks: 6 x 3 + 6 x 2 gold.
    give(player_id{1}, ITEM_TYPE::GOLD, 30);
    ASSERT_TRUE(reserve_exchange_asset(exchange, player_id{1}, ITEM_TYPE::GOLD, 30));
    take_changes();
    ASSERT_TRUE(restore_bid_order(exchange, stored_bid(9, 6, 3)));
    ASSERT_TRUE(restore_bid_order(exchange, stored_bid(4, 6, 2)));
    EXPECT_EQ(find_bid_level(*get_orderbook(exchange, ITEM_TYPE::LOG), 6)->head->id, bid_order_id{9});
    EXPECT_TRUE(exchange_books_consistent(*exchange));
    EXPECT_TRUE(take_changes().empty());
    EXPECT_EQ(allocate_bid_order_id(), bid_order_id{10});

    give(player_id{2}, ITEM_TYPE::LOG, 4);
    ASSERT_EQ(exchange_place_ask(exchange, player_id{2}, ITEM_TYPE::LOG, 5, 4), R::OK);
    EXPECT_TRUE(get_bid_order(exchange, bid_order_id{9})->removed);
    EXPECT_EQ(get_bid_order(exchange, bid_order_id{4})->volume, 1);
    EXPECT_EQ(free_amount(player_id{2}, ITEM_TYPE::GOLD), 24);
    EXPECT_TRUE(exchange_books_consistent(*exchange));

    Transaction stored;
    stored.id = transaction_id{500};
    stored.item_type = ITEM_TYPE::BREAD;
    EXPECT_TRUE(restore_exchange_transaction(exchange, stored));
    EXPECT_EQ(get_orderbook(exchange, ITEM_TYPE::BREAD)->fillbook.size(), 1u);
    EXPECT_EQ(allocate_transaction_id(), transaction_id{501});
    // Restored in id order, a book keeps the newest of its fills.
    stored.item_type = ITEM_TYPE::FLOUR;
    for (u64 id = 1; id <= 40; ++id) {
        stored.id = transaction_id{id};
        ASSERT_TRUE(restore_exchange_transaction(exchange, stored));
    }
    const std::vector<Transaction>& flour = get_orderbook(exchange, ITEM_TYPE::FLOUR)->fillbook;
    ASSERT_EQ(flour.size(), order_book_fills_kept);
    EXPECT_EQ(flour.front().id, transaction_id{25});
    EXPECT_EQ(flour.back().id, transaction_id{40});
    stored.item_type = ITEM_TYPE::GOLD;
    EXPECT_FALSE(restore_exchange_transaction(exchange, stored));
}

TEST_F(OrderRestoreTest, StoredOrdersThatCannotRestAreDropped) {
    auto removed = stored_bid(3, 5, 1);
    removed->removed = true;
    auto gold = stored_bid(4, 5, 1);
    gold->item_type = ITEM_TYPE::GOLD;
    constexpr s64 most = std::numeric_limits<s64>::max();
    ASSERT_TRUE(restore_bid_order(exchange, stored_bid(1, 1, most)));
    auto refused = [&](const char* what, std::unique_ptr<BidOrder> order) {
        EXPECT_FALSE(restore_bid_order(exchange, std::move(order))) << what;
    };
    refused("no order", nullptr);
    refused("id 0", stored_bid(0, 5, 1));
    refused("an id in the table", stored_bid(1, 7, 1));
    refused("removed", std::move(removed));
    refused("not tradeable", std::move(gold));
    refused("price 0", stored_bid(5, 0, 1));
    refused("volume 0", stored_bid(6, 5, 0));
    refused("a level sum past s64", stored_bid(7, 1, 1));
    // Its cancel would give back price x volume gold.
    refused("a reserve past s64", stored_bid(9, 5, most / 4));
    EXPECT_FALSE(restore_bid_order(nullptr, stored_bid(8, 5, 1)));
    EXPECT_EQ(exchange->bid_orders.size(), 1u);
    EXPECT_EQ(exchange->bid_orders.begin()->second->price, 1);
}

}  // namespace
