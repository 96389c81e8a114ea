// Placing orders: the refusals that change nothing, reservation, price-time priority at the
// resting order's price with the buyer's refund, what is journalled and in which order, a fill that
// cannot settle (the rest of the incoming order withdrawn, the book left uncrossed), the sums that
// would overflow, a seeded run that checks the books and the goods after every step, and a seeded
// run against a plain price-time matcher, fill for fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "engine/format.h"
#include "game/exchange/exchange_assets.h"
#include "game/exchange/order_book.h"
#include "game/exchange/order_cancellation.h"
#include "game/exchange/order_placement.h"
#include "support/exchange_world.h"
#include "support/log_capture.h"

namespace {

using R = EXCHANGE_ACTION_RESULT;
using Kind = CommittedWorldObjectKind;
using Op = CommittedWorldOperation;

constexpr player_id buyer{1};
constexpr player_id seller{2};
constexpr player_id third{3};
constexpr s64 largest = std::numeric_limits<s64>::max();

struct OrderMatchingTest : ExchangeWorldFixture {
    void SetUp() override {
        ExchangeWorldFixture::SetUp();
        add_players({1, 2, 3});
    }
    OrderBook& logs() { return *get_orderbook(exchange, ITEM_TYPE::LOG); }
    // Only the order and transaction changes, in journal order.
    std::vector<CommittedWorldChange> book_changes() {
        std::vector<CommittedWorldChange> kept;
        for (const CommittedWorldChange& change : take_changes()) {
            if (change.kind == Kind::EXCHANGE_BID_ORDER || change.kind == Kind::EXCHANGE_ASK_ORDER ||
                change.kind == Kind::EXCHANGE_TRANSACTION) {
                kept.push_back(change);
            }
        }
        return kept;
    }
    AskOrder& last_ask() { return *get_ask_order(exchange, ask_order_id{exchange->ask_orders.size()}); }
};

CommittedWorldChange change(Kind kind, Op operation, u64 id, block_id exchange) {
    return {.kind = kind, .operation = operation, .id = id, .revision = 1, .scope_id = exchange.value};
}

TEST_F(OrderMatchingTest, RefusedRequestsChangeNothing) {
    give(buyer, ITEM_TYPE::GOLD, 49);
    give(seller, ITEM_TYPE::LOG, 4);
    take_changes();
    const struct {
        const char* what;
        bool bid;
        Exchange* at;
        player_id player;
        ITEM_TYPE kind;
        s64 price, volume;
        R result;
    } cases[] = {
        {"no exchange", true, nullptr, buyer, ITEM_TYPE::LOG, 1, 1, R::INVALID_REQUEST},
        {"no exchange", false, nullptr, seller, ITEM_TYPE::LOG, 1, 1, R::INVALID_REQUEST},
        {"unknown player", true, exchange, player_id{99}, ITEM_TYPE::LOG, 1, 1, R::INVALID_REQUEST},
        {"gold", true, exchange, buyer, ITEM_TYPE::GOLD, 1, 1, R::INVALID_REQUEST},
        {"axe", false, exchange, seller, ITEM_TYPE::AXE, 1, 1, R::INVALID_REQUEST},
        {"pickaxe", true, exchange, buyer, ITEM_TYPE::PICKAXE, 1, 1, R::INVALID_REQUEST},
        {"no kind", false, exchange, seller, ITEM_TYPE::NONE, 1, 1, R::INVALID_REQUEST},
        {"past the kinds", true, exchange, buyer, static_cast<ITEM_TYPE>(12), 1, 1, R::INVALID_REQUEST},
        {"price 0", true, exchange, buyer, ITEM_TYPE::LOG, 0, 1, R::INVALID_REQUEST},
        {"negative price", false, exchange, seller, ITEM_TYPE::LOG, -5, 1, R::INVALID_REQUEST},
        {"volume 0", false, exchange, seller, ITEM_TYPE::LOG, 1, 0, R::INVALID_REQUEST},
        {"negative volume", true, exchange, buyer, ITEM_TYPE::LOG, 1, -1, R::INVALID_REQUEST},
        {"product past s64", true, exchange, buyer, ITEM_TYPE::LOG, s64{1} << 62, 4, R::INVALID_REQUEST},
        {"an ask forms no product", false, exchange, seller, ITEM_TYPE::LOG, s64{1} << 62, 5, R::INSUFFICIENT_ITEMS},
        {"huge volume", false, exchange, seller, ITEM_TYPE::LOG, 1, largest, R::INSUFFICIENT_ITEMS},
        {"49 gold for 50", true, exchange, buyer, ITEM_TYPE::LOG, 5, 10, R::INSUFFICIENT_GOLD},
        {"4 logs for 5", false, exchange, seller, ITEM_TYPE::LOG, 1, 5, R::INSUFFICIENT_ITEMS},
        {"no berries", false, exchange, seller, ITEM_TYPE::BERRY, 1, 1, R::INSUFFICIENT_ITEMS},
    };
    for (const auto& c : cases) {
        const R result = c.bid ? exchange_place_bid(c.at, c.player, c.kind, c.price, c.volume)
                               : exchange_place_ask(c.at, c.player, c.kind, c.price, c.volume);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_TRUE(take_changes().empty()) << c.what;
    }
    EXPECT_TRUE(exchange->bid_orders.empty());
    EXPECT_TRUE(exchange->ask_orders.empty());
    EXPECT_EQ(free_amount(buyer, ITEM_TYPE::GOLD), 49);
    EXPECT_EQ(free_amount(seller, ITEM_TYPE::LOG), 4);
    EXPECT_EQ(reserved_amount(buyer, ITEM_TYPE::GOLD) + reserved_amount(seller, ITEM_TYPE::LOG), 0);

    give(buyer, ITEM_TYPE::GOLD, 1);
    EXPECT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 5, 10), R::OK);
    EXPECT_EQ(reserved_amount(buyer, ITEM_TYPE::GOLD), 50);
    EXPECT_EQ(free_amount(buyer, ITEM_TYPE::GOLD), 0);
    EXPECT_TRUE(exchange_books_consistent(*exchange));
}

TEST_F(OrderMatchingTest, PriceThenArrivalDecidesAndTheRestingPriceIsPaid) {
    give(seller, ITEM_TYPE::LOG, 8);
    give(third, ITEM_TYPE::LOG, 4);
    give(buyer, ITEM_TYPE::GOLD, 90);
    ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 8, 3), R::OK);  // ask 1, older
    ASSERT_EQ(exchange_place_ask(exchange, third, ITEM_TYPE::LOG, 8, 4), R::OK);   // ask 2
    ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 9, 5), R::OK);  // ask 3
    take_changes();

    ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 9, 10), R::OK);
    ASSERT_EQ(logs().fillbook.size(), 3u);
    const Transaction* fills = logs().fillbook.data();
    EXPECT_EQ((std::vector<s64>{fills[0].price, fills[1].price, fills[2].price}), (std::vector<s64>{8, 8, 9}));
    EXPECT_EQ((std::vector<s64>{fills[0].volume, fills[1].volume, fills[2].volume}), (std::vector<s64>{3, 4, 3}));
    EXPECT_EQ(fills[1].seller_id, third);
    EXPECT_EQ(fills[2].buyer_id, buyer);
    EXPECT_GE(fills[0].game_created, 0.0);
    EXPECT_NE(fills[0].time, WallClockTime{});
    EXPECT_LT(fills[0].id, fills[1].id);

    // 7 units at 8 and 3 at 9 cost 83 of the 90 reserved; the 7 back is the refund.
    EXPECT_EQ(free_amount(buyer, ITEM_TYPE::GOLD), 7);
    EXPECT_EQ(reserved_amount(buyer, ITEM_TYPE::GOLD), 0);
    EXPECT_EQ(free_amount(buyer, ITEM_TYPE::LOG), 10);
    EXPECT_EQ(free_amount(seller, ITEM_TYPE::GOLD), 24 + 27);
    EXPECT_EQ(free_amount(third, ITEM_TYPE::GOLD), 32);
    EXPECT_EQ(reserved_amount(seller, ITEM_TYPE::LOG), 2);
    EXPECT_EQ(find_ask_level(logs(), 8), nullptr);
    EXPECT_EQ(get_best_ask(logs())->volume, 2);
    EXPECT_EQ(get_best_bid(logs()), nullptr);
    EXPECT_TRUE(get_bid_order(exchange, bid_order_id{1})->removed);
    EXPECT_TRUE(exchange_books_consistent(*exchange));

    const block_id at = exchange->id;
    EXPECT_EQ(book_changes(), (std::vector<CommittedWorldChange>{
                                  change(Kind::EXCHANGE_TRANSACTION, Op::CREATE, fills[0].id.value, at),
                                  change(Kind::EXCHANGE_ASK_ORDER, Op::DESTROY, 1, at),
                                  change(Kind::EXCHANGE_TRANSACTION, Op::CREATE, fills[1].id.value, at),
                                  change(Kind::EXCHANGE_ASK_ORDER, Op::DESTROY, 2, at),
                                  change(Kind::EXCHANGE_TRANSACTION, Op::CREATE, fills[2].id.value, at),
                                  change(Kind::EXCHANGE_BID_ORDER, Op::DESTROY, 1, at),
                                  change(Kind::EXCHANGE_ASK_ORDER, Op::UPDATE, 3, at),
                              }));
}

TEST_F(OrderMatchingTest, AnIncomingAskTradesAtTheRestingBidsPrice) {
    give(buyer, ITEM_TYPE::GOLD, 60);
    give(seller, ITEM_TYPE::LOG, 2);
    ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 12, 5), R::OK);
    take_changes();
    ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 10, 2), R::OK);
    EXPECT_EQ(free_amount(seller, ITEM_TYPE::GOLD), 24);
    EXPECT_EQ(free_amount(buyer, ITEM_TYPE::GOLD), 0);  // no refund: the bid's own price was paid
    EXPECT_EQ(reserved_amount(buyer, ITEM_TYPE::GOLD), 36);
    EXPECT_EQ(get_best_bid(logs())->volume, 3);
    EXPECT_TRUE(exchange_books_consistent(*exchange));
    const block_id at = exchange->id;
    EXPECT_EQ(book_changes(), (std::vector<CommittedWorldChange>{
                                  change(Kind::EXCHANGE_TRANSACTION, Op::CREATE, logs().fillbook[0].id.value, at),
                                  change(Kind::EXCHANGE_BID_ORDER, Op::UPDATE, 1, at),
                                  change(Kind::EXCHANGE_ASK_ORDER, Op::DESTROY, 1, at),
                              }));
}

TEST_F(OrderMatchingTest, OrdersThatDoNotCrossRestOldestFirst) {
    give(seller, ITEM_TYPE::LOG, 1);
    give(buyer, ITEM_TYPE::GOLD, 7);
    give(third, ITEM_TYPE::GOLD, 14);
    ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 8, 1), R::OK);
    ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 7, 1), R::OK);
    ASSERT_EQ(exchange_place_bid(exchange, third, ITEM_TYPE::LOG, 7, 2), R::OK);
    EXPECT_TRUE(logs().fillbook.empty());
    const BidLimitLevel* level = find_bid_level(logs(), 7);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->head->owner_id, buyer);
    EXPECT_EQ(level->tail->owner_id, third);
    EXPECT_EQ(level->volume, 3);
    EXPECT_EQ(logs().bid_levels.size(), 1u);
    EXPECT_TRUE(exchange_books_consistent(*exchange));
    const block_id at = exchange->id;
    EXPECT_EQ(book_changes(), (std::vector<CommittedWorldChange>{
                                  change(Kind::EXCHANGE_ASK_ORDER, Op::CREATE, 1, at),
                                  change(Kind::EXCHANGE_BID_ORDER, Op::CREATE, 1, at),
                                  change(Kind::EXCHANGE_BID_ORDER, Op::CREATE, 2, at),
                              }));
}

TEST_F(OrderMatchingTest, APlayerMayTradeWithItselfAndEqualVolumesLeaveBothBooks) {
    give(buyer, ITEM_TYPE::GOLD, 24);
    give(buyer, ITEM_TYPE::LOG, 4);
    ASSERT_EQ(exchange_place_ask(exchange, buyer, ITEM_TYPE::LOG, 6, 4), R::OK);
    ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 6, 4), R::OK);
    ASSERT_EQ(logs().fillbook.size(), 1u);
    EXPECT_EQ(logs().fillbook[0].buyer_id, logs().fillbook[0].seller_id);
    EXPECT_EQ(free_amount(buyer, ITEM_TYPE::GOLD), 24);
    EXPECT_EQ(free_amount(buyer, ITEM_TYPE::LOG), 4);
    EXPECT_TRUE(logs().bidbook.tree.empty());
    EXPECT_TRUE(logs().askbook.tree.empty());
    const std::vector<CommittedWorldChange> changes = book_changes();
    ASSERT_EQ(changes.size(), 3u);  // the ask's CREATE merged into its DESTROY, then the fill
    EXPECT_EQ(changes[0].kind, Kind::EXCHANGE_ASK_ORDER);
    EXPECT_EQ(changes[0].operation, Op::DESTROY);
    EXPECT_EQ(changes[1].kind, Kind::EXCHANGE_TRANSACTION);
    EXPECT_EQ(changes[2], change(Kind::EXCHANGE_BID_ORDER, Op::DESTROY, 1, exchange->id));

    // The ask arriving second: the bid's DESTROY still comes first.
    ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 6, 4), R::OK);
    take_changes();
    ASSERT_EQ(exchange_place_ask(exchange, buyer, ITEM_TYPE::LOG, 6, 4), R::OK);
    const std::vector<CommittedWorldChange> second = book_changes();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1], change(Kind::EXCHANGE_BID_ORDER, Op::DESTROY, 2, exchange->id));
    EXPECT_EQ(second[2], change(Kind::EXCHANGE_ASK_ORDER, Op::DESTROY, 2, exchange->id));
}

TEST_F(OrderMatchingTest, AFillThatCannotSettleWithdrawsTheRestOfTheIncomingOrder) {
    give(seller, ITEM_TYPE::LOG, 3);
    give(third, ITEM_TYPE::LOG, 4);
    give(buyer, ITEM_TYPE::GOLD, 90);
    ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 8, 3), R::OK);
    ASSERT_EQ(exchange_place_ask(exchange, third, ITEM_TYPE::LOG, 9, 4), R::OK);
    // The second ask's goods go missing behind the book's back, so its fill cannot be settled.
    ASSERT_TRUE(consume_reserved_exchange_asset(exchange, third, ITEM_TYPE::LOG, 4));
    take_changes();

    LogCapture log;
    EXPECT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 9, 10), R::INTERNAL_FAILURE);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              format("[Error] [Items] Exchange settlement failed exchange=% bid=1 ask=2\n", exchange->id.value));

    // The first fill stands; the bid's rest left the book and gave its gold back.
    EXPECT_EQ(logs().fillbook.size(), 1u);
    EXPECT_EQ(free_amount(buyer, ITEM_TYPE::LOG), 3);
    EXPECT_EQ(free_amount(buyer, ITEM_TYPE::GOLD), 90 - 24);
    EXPECT_EQ(reserved_amount(buyer, ITEM_TYPE::GOLD), 0);
    EXPECT_TRUE(get_bid_order(exchange, bid_order_id{1})->removed);
    EXPECT_EQ(get_best_bid(logs()), nullptr);
    EXPECT_EQ(get_best_ask(logs())->price, 9);
    const std::vector<CommittedWorldChange> changes = book_changes();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2], change(Kind::EXCHANGE_BID_ORDER, Op::DESTROY, 1, exchange->id));
}

TEST_F(OrderMatchingTest, SumsThatWouldOverflowAreRefusedBeforeAnythingChanges) {
    // One level cannot hold two orders whose volumes sum past s64, on either side.
    give(buyer, ITEM_TYPE::GOLD, largest);
    give(third, ITEM_TYPE::GOLD, largest);
    ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 1, largest), R::OK);
    EXPECT_EQ(exchange_place_bid(exchange, third, ITEM_TYPE::LOG, 1, 1), R::INVALID_REQUEST);
    EXPECT_EQ(free_amount(third, ITEM_TYPE::GOLD), largest);
    EXPECT_EQ(exchange_place_bid(exchange, third, ITEM_TYPE::LOG, 2, 3), R::OK);  // another price is another level

    give(seller, ITEM_TYPE::BERRY, largest);
    give(third, ITEM_TYPE::BERRY, 1);
    ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::BERRY, 5, largest), R::OK);
    EXPECT_EQ(exchange_place_ask(exchange, third, ITEM_TYPE::BERRY, 5, 1), R::INVALID_REQUEST);
    EXPECT_EQ(free_amount(third, ITEM_TYPE::BERRY), 1);
    EXPECT_EQ(exchange->ask_orders.size(), 1u);
    EXPECT_TRUE(exchange_books_consistent(*exchange));

    // A seller already holding the most gold a stack can count is paid into a second stack.
    give(seller, ITEM_TYPE::GOLD, largest);
    give(seller, ITEM_TYPE::LOG, 1);
    ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 1, 1), R::OK);  // meets the bid of 1 at 2
    EXPECT_EQ(exchange_total(*exchange, ITEM_TYPE::LOG), 1);
    EXPECT_EQ(free_amount(third, ITEM_TYPE::GOLD), largest - 6);
    EXPECT_EQ(reserved_amount(third, ITEM_TYPE::GOLD), 4);
    EXPECT_EQ(free_amount(seller, ITEM_TYPE::GOLD), largest);  // the sum saturates: two stacks
}

TEST_F(OrderMatchingTest, ASeededRunNeverMakesOrLosesGoods) {
    const player_id players[] = {buyer, seller, third};
    for (player_id player : players) {
        give(player, ITEM_TYPE::GOLD, 20000);
        give(player, ITEM_TYPE::LOG, 500);
        give(player, ITEM_TYPE::BERRY, 500);
    }
    const ITEM_TYPE kinds[] = {ITEM_TYPE::LOG, ITEM_TYPE::BERRY};
    std::mt19937_64 random(7);
    s64 placed = 0;
    for (int step = 0; step < 3000; ++step) {
        const player_id player = players[random() % 3];
        const ITEM_TYPE kind = kinds[random() % 2];
        const s64 price = 1 + static_cast<s64>(random() % 20);
        const s64 volume = 1 + static_cast<s64>(random() % 30);
        const u64 roll = random() % 10;
        if (roll < 4) {
            placed += exchange_place_bid(exchange, player, kind, price, volume) == R::OK;
        } else if (roll < 8) {
            placed += exchange_place_ask(exchange, player, kind, price, volume) == R::OK;
        } else {
            const bool bid = roll == 8;
            const u64 id = 1 + random() % (bid ? exchange->bid_orders.size() + 1 : exchange->ask_orders.size() + 1);
            exchange_cancel_order(exchange, player, bid ? ORDER_TYPE::BIDORDER : ORDER_TYPE::ASKORDER, id);
        }
        ASSERT_TRUE(exchange_books_consistent(*exchange)) << "step " << step;
        ASSERT_EQ(exchange_total(*exchange, ITEM_TYPE::GOLD), 60000) << "step " << step;
        ASSERT_EQ(exchange_total(*exchange, ITEM_TYPE::LOG), 1500) << "step " << step;
        ASSERT_EQ(exchange_total(*exchange, ITEM_TYPE::BERRY), 1500) << "step " << step;
    }
    EXPECT_GT(placed, 2000);
    EXPECT_GT(logs().fillbook.size(), 300u);
}

// The matcher the books stand for, written plainly: each side of a kind one list, oldest first, the
// best crossing order found by a walk (the lowest ask or the highest bid, the oldest on a tie), the
// fill at the resting order's price. Ids count per side from 1, as the exchange's do.
struct PlainOrder {
    u64 id = 0;
    player_id owner{};
    s64 price = 0;
    s64 volume = 0;
};

struct PlainFill {
    player_id buyer{};
    player_id seller{};
    s64 price = 0;
    s64 volume = 0;
    friend bool operator==(const PlainFill&, const PlainFill&) = default;
};

struct PlainBook {
    std::vector<PlainOrder> bids;
    std::vector<PlainOrder> asks;
    std::vector<PlainFill> fills;
};

struct PlainMatcher {
    std::map<ITEM_TYPE, PlainBook> books;
    u64 next_bid = 1;
    u64 next_ask = 1;

    void place(bool bid, player_id owner, ITEM_TYPE kind, s64 price, s64 volume) {
        PlainBook& book = books[kind];
        std::vector<PlainOrder>& resting = bid ? book.asks : book.bids;
        PlainOrder order{bid ? next_bid++ : next_ask++, owner, price, volume};
        while (order.volume > 0) {
            auto best = resting.end();
            for (auto it = resting.begin(); it != resting.end(); ++it) {
                const bool crosses = bid ? it->price <= price : it->price >= price;
                if (!crosses) continue;
                if (best == resting.end() || (bid ? it->price < best->price : it->price > best->price)) best = it;
            }
            if (best == resting.end()) break;
            const s64 units = std::min(order.volume, best->volume);
            book.fills.push_back(bid ? PlainFill{owner, best->owner, best->price, units}
                                     : PlainFill{best->owner, owner, best->price, units});
            order.volume -= units;
            best->volume -= units;
            if (best->volume == 0) resting.erase(best);
        }
        if (order.volume > 0) (bid ? book.bids : book.asks).push_back(order);
    }

    // Whether the owner's order rested and is now cancelled.
    bool cancel(bool bid, player_id owner, u64 id) {
        for (auto& [kind, book] : books) {
            std::vector<PlainOrder>& side = bid ? book.bids : book.asks;
            const auto found = std::ranges::find(side, id, &PlainOrder::id);
            if (found == side.end()) continue;
            if (found->owner != owner) return false;
            side.erase(found);
            return true;
        }
        return false;
    }
};

// The exchange's resting orders of one side are the plain matcher's, with their owners, prices and
// open volumes.
template <class O, class Table>
::testing::AssertionResult rests_as(const Table& table, const PlainMatcher& plain, bool bid) {
    using Id = decltype(O::id);
    std::size_t plain_resting = 0;
    for (const auto& [kind, book] : plain.books) {
        for (const PlainOrder& order : bid ? book.bids : book.asks) {
            ++plain_resting;
            const auto found = table.find(Id{order.id});
            if (found == table.end() || found->second->removed || found->second->item_type != kind ||
                found->second->owner_id != order.owner || found->second->price != order.price ||
                found->second->volume != order.volume) {
                return ::testing::AssertionFailure()
                       << (bid ? "bid " : "ask ") << order.id << " does not rest as it should";
            }
        }
    }
    const auto resting = std::ranges::count_if(table, [](const auto& entry) { return !entry.second->removed; });
    if (static_cast<std::size_t>(resting) != plain_resting) {
        return ::testing::AssertionFailure()
               << resting << " " << (bid ? "bids" : "asks") << " rest, not " << plain_resting;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(OrderMatchingTest, ASeededRunFillsAsAPlainPriceTimeMatcher) {
    const player_id players[] = {buyer, seller, third};
    for (player_id player : players) {
        give(player, ITEM_TYPE::GOLD, 10'000'000);
        give(player, ITEM_TYPE::LOG, 1'000'000);
        give(player, ITEM_TYPE::BERRY, 1'000'000);
    }
    const ITEM_TYPE kinds[] = {ITEM_TYPE::LOG, ITEM_TYPE::BERRY};
    PlainMatcher plain;
    std::mt19937_64 random(11);
    s64 cancelled = 0;
    for (int step = 0; step < 2000; ++step) {
        const player_id player = players[random() % 3];
        const ITEM_TYPE kind = kinds[random() % 2];
        const s64 price = 5 + static_cast<s64>(random() % 12);
        const s64 volume = 1 + static_cast<s64>(random() % 25);
        const u64 roll = random() % 10;
        if (roll < 8) {
            const bool bid = roll < 4;
            const R placed = bid ? exchange_place_bid(exchange, player, kind, price, volume)
                                 : exchange_place_ask(exchange, player, kind, price, volume);
            ASSERT_EQ(placed, R::OK) << "step " << step;
            plain.place(bid, player, kind, price, volume);
        } else {
            const bool bid = roll == 8;
            // Half the time an order still resting (whoever asks), else any id handed out so far.
            const std::vector<PlainOrder>& side = bid ? plain.books[kind].bids : plain.books[kind].asks;
            const u64 made = bid ? plain.next_bid - 1 : plain.next_ask - 1;
            const u64 id = random() % 2 == 0 && !side.empty() ? side[random() % side.size()].id
                                                              : 1 + random() % std::max<u64>(made, 1);
            const bool expected = plain.cancel(bid, player, id);
            const R result =
                exchange_cancel_order(exchange, player, bid ? ORDER_TYPE::BIDORDER : ORDER_TYPE::ASKORDER, id);
            ASSERT_EQ(result == R::OK, expected) << "step " << step;
            cancelled += expected;
        }
        for (const ITEM_TYPE k : kinds) {
            const std::vector<Transaction>& fills = get_orderbook(exchange, k)->fillbook;
            const std::vector<PlainFill>& expected = plain.books[k].fills;
            ASSERT_EQ(fills.size(), expected.size()) << "step " << step;
            for (std::size_t i = 0; i < fills.size(); ++i) {
                ASSERT_EQ((PlainFill{fills[i].buyer_id, fills[i].seller_id, fills[i].price, fills[i].volume}),
                          expected[i])
                    << "step " << step << " fill " << i;
            }
        }
        ASSERT_TRUE(rests_as<BidOrder>(exchange->bid_orders, plain, true)) << "step " << step;
        ASSERT_TRUE(rests_as<AskOrder>(exchange->ask_orders, plain, false)) << "step " << step;
    }
    // The run met every path: many fills, resting orders on several levels of both sides, cancels.
    EXPECT_GT(plain.books[ITEM_TYPE::LOG].fills.size(), 300u);
    EXPECT_GT(cancelled, 50);
    for (const ITEM_TYPE k : kinds) {
        EXPECT_GT(get_orderbook(exchange, k)->bid_levels.size(), 2u);
        EXPECT_GT(get_orderbook(exchange, k)->ask_levels.size(), 2u);
    }
}

}  // namespace
