// The byte layouts of the economy's records that clients decode: orders, transactions, the economy
// report and contract images, each with its size, its bytes for a sample value and its read-back.
#include <gtest/gtest.h>

#include <vector>

#include "engine/packet/serializer.h"
#include "game/economy/economy_snapshot.h"
#include "game/economy/player_contract.h"
#include "game/exchange/ask_order.h"
#include "game/exchange/bid_order.h"
#include "game/exchange/transaction.h"
#include "support/wire_bytes.h"

TEST(WireLayout, OrdersAndTransactions) {
    Transaction transaction;
    transaction.id = transaction_id{1};
    transaction.buyer_id = player_id{2};
    transaction.seller_id = player_id{3};
    transaction.item_type = ITEM_TYPE::LOG;
    transaction.price = 4;
    transaction.volume = 5;
    transaction.time = {6, -7};
    WireBytes t;
    t.put<u8>(10).put<u64>(1).put<u64>(2).put<u64>(3).put<u8>(5).put<s64>(4).put<s64>(5);
    t.put<u64>(6).put<s64>(-7).put<f64>(-1.0);
    EXPECT_EQ(wire_of(transaction), t.data);
    EXPECT_EQ(t.data.size(), 66u);
    expect_round_trip(transaction);

    AskOrder neighbour;
    AskOrder ask;
    ask.owner_id = player_id{8};
    ask.item_type = ITEM_TYPE::BREAD;
    ask.price = 12;
    ask.volume = 3;
    ask.time = {1, 2};
    ask.id = ask_order_id{99};
    ask.removed = true;
    ask.previous = &neighbour;  // the book's links stay on the server
    ask.next = &neighbour;
    WireBytes a;
    a.put<u8>(6).put<u8>(1).put<u64>(8).put<u8>(10).put<s64>(12).put<s64>(3).put<u64>(1).put<s64>(2).put<u64>(99);
    EXPECT_EQ(wire_of(ask), a.data);
    EXPECT_EQ(a.data.size(), 51u);
    AskOrder ask_back = read_back(a.data, AskOrder{}, true);
    EXPECT_EQ(ask_back.next, nullptr);
    EXPECT_FALSE(ask_back.removed);

    BidOrder bid;
    bid.id = bid_order_id{5};
    std::vector<u8> bid_bytes = wire_of(bid);
    ASSERT_EQ(bid_bytes.size(), 51u);
    EXPECT_EQ(bid_bytes[0], 6);
    EXPECT_EQ(bid_bytes[1], 2);
    EXPECT_EQ(bid_bytes[43], 5);
    EXPECT_EQ(wire_size(Order{}), 43);
    expect_round_trip(bid);
}

TEST(WireLayout, EconomySnapshot) {
    EconomySnapshot empty;
    EXPECT_EQ(wire_size(empty), 175);
    EXPECT_EQ(wire_size(EconomicItemPrice{}), 36);
    EXPECT_EQ(wire_size(EconomicWealthLine{}), 26);
    EXPECT_EQ(wire_size(EconomicDailySummary{}), 50);

    EconomySnapshot snapshot;
    snapshot.game_day = 4;
    snapshot.status = ECONOMIC_PRICE_STATUS::FINAL;
    snapshot.nominal_gdp.status = ECONOMIC_PRICE_STATUS::FINAL;
    snapshot.nominal_gdp.valid = true;
    snapshot.world_wealth = 0x77;
    snapshot.previous_closing_wealth = 0x55;
    snapshot.prices.resize(8);
    snapshot.prices[0] = {ITEM_TYPE::BERRY,
                          2,
                          ECONOMIC_PRICE_SOURCE::MARKET_VWAP,
                          3,
                          0,
                          ECONOMIC_CONFIDENCE::QUALIFIED,
                          4,
                          ECONOMIC_PRICE_STATUS::FINAL};
    snapshot.player_wealth.owner_id = player_id{0x66};
    snapshot.player_wealth.lines.resize(3);
    snapshot.player_wealth.lines[2].item_type = ITEM_TYPE::FLOUR;
    snapshot.history.resize(2);
    snapshot.history[1].partial = true;
    std::vector<u8> bytes = wire_of(snapshot);
    ASSERT_EQ(bytes.size(), 641u);
    auto at = [&](std::size_t offset, std::size_t size) {
        return std::vector<u8>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                               bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    };
    EXPECT_EQ(bytes[8], 1);   // status right after game_day
    EXPECT_EQ(bytes[81], 1);  // nominal_gdp.valid
    EXPECT_EQ(bytes[83], 1);  // nominal_gdp.status
    EXPECT_EQ(at(84, 8), WireBytes().put<s64>(0x77).data);
    EXPECT_EQ(at(101, 8), WireBytes().put<s64>(0x55).data);
    EXPECT_EQ(at(109, 8), WireBytes().put<s64>(8).data);
    EXPECT_EQ(
        at(117, 36),
        WireBytes().put<u8>(1).put<s64>(2).put<u8>(3).put<s64>(3).put<s64>(0).put<u8>(1).put<s64>(4).put<u8>(1).data);
    std::size_t wealth = 117 + 36 * 8;
    EXPECT_EQ(at(wealth, 8), WireBytes().put<u64>(0x66).data);
    EXPECT_EQ(at(wealth + 42, 8), WireBytes().put<s64>(3).data);  // the count of lines
    EXPECT_EQ(bytes[wealth + 50 + 26 * 2], 11);                   // the third line's item type
    std::size_t history = 167 + 36 * 8 + 26 * 3;
    EXPECT_EQ(at(history, 8), WireBytes().put<s64>(2).data);
    EXPECT_EQ(bytes.back(), 1);  // the second day's partial flag
    expect_round_trip(snapshot);
}

TEST(WireLayout, ContractImages) {
    PlayerContract contract;
    contract.id = player_contract_id{1};
    contract.status = CONTRACT_STATUS::ACTIVE;
    contract.term_count = 1;
    contract.terms[0].kind = CONTRACT_TERM_KIND::TRIBUTE;
    contract.terms[15].value_a = 0x0F;
    std::vector<u8> bytes = wire_of(contract);
    ASSERT_EQ(bytes.size(), 4664u);
    EXPECT_EQ(bytes[32], 2);
    EXPECT_EQ(bytes[56], 1);
    EXPECT_EQ(bytes[4376 + 8], 0x0F);
    expect_round_trip(contract);

    Packet list;
    packet_write(list, std::vector<PlayerContract>{contract, contract});
    EXPECT_EQ(list.count, 8 + 2 * 4664);
    std::vector<PlayerContractTerm> terms;
    Packet refused = packet_from_bytes(WireBytes().put<s64>(2).zeros(288).data);
    EXPECT_FALSE(packet_read(refused, &terms));  // two announced, one present: refused before growing
    EXPECT_TRUE(terms.empty());
}
