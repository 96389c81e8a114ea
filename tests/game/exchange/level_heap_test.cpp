// The heaps of price levels: the best price on top for each side, no level twice, and removal from
// anywhere, checked against a sorted list of the prices through a long seeded run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "game/exchange/level_heap.h"

namespace {

template <class Level>
std::vector<s64> drain(Heap<Level>& heap) {
    std::vector<s64> prices;
    while (Level* top = heap_extract(heap)) prices.push_back(top->price);
    return prices;
}

template <class Level>
bool indices_kept(const Heap<Level>& heap) {
    for (u32 i = 0; i < heap.tree.size(); ++i) {
        if (heap.tree[i]->heap_index != i) return false;
    }
    return true;
}

TEST(LevelHeap, EachSideKeepsItsBestPriceOnTop) {
    BidLimitLevel bids[] = {{.price = 5}, {.price = 9}, {.price = 7}};
    AskLimitLevel asks[] = {{.price = 5}, {.price = 9}, {.price = 7}};
    Heap<BidLimitLevel> bid_heap;
    Heap<AskLimitLevel> ask_heap;
    for (auto& level : bids) ASSERT_TRUE(heap_insert(bid_heap, &level));
    for (auto& level : asks) ASSERT_TRUE(heap_insert(ask_heap, &level));
    EXPECT_EQ(heap_peek(bid_heap)->price, 9);
    EXPECT_EQ(heap_peek(ask_heap)->price, 5);
    EXPECT_EQ(drain(bid_heap), (std::vector<s64>{9, 7, 5}));
    EXPECT_EQ(drain(ask_heap), (std::vector<s64>{5, 7, 9}));
    EXPECT_EQ(heap_peek(bid_heap), nullptr);
    EXPECT_EQ(heap_extract(bid_heap), nullptr);
}

TEST(LevelHeap, ALevelStandsOnceAndOnlyInItsOwnHeap) {
    BidLimitLevel level{.price = 3};
    BidLimitLevel other{.price = 4};
    Heap<BidLimitLevel> heap;
    Heap<BidLimitLevel> elsewhere;
    ASSERT_TRUE(heap_insert(heap, &level));
    EXPECT_FALSE(heap_insert(heap, &level));
    EXPECT_FALSE(heap_insert(heap, nullptr));
    EXPECT_EQ(heap.tree.size(), 1u);
    EXPECT_FALSE(heap_remove(heap, &other));
    EXPECT_FALSE(heap_remove(elsewhere, &level));  // its index means nothing there
    EXPECT_TRUE(heap_remove(heap, &level));
    EXPECT_FALSE(heap_remove(heap, &level));
    EXPECT_EQ(level.heap_index, level_not_in_heap);
    EXPECT_TRUE(heap.tree.empty());
}

TEST(LevelHeap, RemovalFromTheMiddleSiftsTheMovedLevelEitherWay) {
    // Asks inserted as 1 50 2 51 52 3 4 stand in exactly that array order.
    std::vector<std::unique_ptr<AskLimitLevel>> levels;
    Heap<AskLimitLevel> heap;
    for (s64 price : {1, 50, 2, 51, 52, 3, 4}) {
        levels.push_back(std::make_unique<AskLimitLevel>(AskLimitLevel{.price = price}));
        ASSERT_TRUE(heap_insert(heap, levels.back().get()));
    }
    ASSERT_TRUE(heap_remove(heap, levels[3].get()));  // 51: the last entry, 4, takes its place and goes up past 50
    EXPECT_EQ(heap.tree[1]->price, 4);
    ASSERT_TRUE(heap_remove(heap, levels[5].get()));  // 3, now the last entry: no sift
    ASSERT_TRUE(heap_remove(heap, levels[6].get()));  // 4: the moved 52 goes down below 50
    EXPECT_EQ(heap.tree[1]->price, 50);
    ASSERT_TRUE(heap_remove(heap, levels[0].get()));  // the top, as an extract
    EXPECT_TRUE(indices_kept(heap));
    EXPECT_EQ(drain(heap), (std::vector<s64>{2, 50, 52}));
}

TEST(LevelHeap, ASeededRunAgreesWithASortedList) {
    std::mt19937_64 random(42);
    std::vector<std::unique_ptr<BidLimitLevel>> owned;
    std::vector<BidLimitLevel*> in_heap;
    Heap<BidLimitLevel> heap;
    for (int step = 0; step < 20000; ++step) {
        const u64 roll = random() % 10;
        if (roll < 5 || in_heap.empty()) {
            owned.push_back(std::make_unique<BidLimitLevel>(BidLimitLevel{.price = static_cast<s64>(random() % 500)}));
            ASSERT_TRUE(heap_insert(heap, owned.back().get()));
            in_heap.push_back(owned.back().get());
        } else if (roll < 8) {
            const std::size_t pick = random() % in_heap.size();
            ASSERT_TRUE(heap_remove(heap, in_heap[pick]));
            in_heap.erase(in_heap.begin() + static_cast<std::ptrdiff_t>(pick));
        } else {
            BidLimitLevel* top = heap_extract(heap);
            ASSERT_NE(top, nullptr);
            auto best =
                std::max_element(in_heap.begin(), in_heap.end(), [](auto* a, auto* b) { return a->price < b->price; });
            ASSERT_EQ(top->price, (*best)->price) << "step " << step;
            in_heap.erase(std::find(in_heap.begin(), in_heap.end(), top));
        }
        ASSERT_EQ(heap.tree.size(), in_heap.size());
    }
    EXPECT_TRUE(indices_kept(heap));
    std::vector<s64> expected;
    for (auto* level : in_heap) expected.push_back(level->price);
    std::ranges::sort(expected, std::greater{});
    EXPECT_EQ(drain(heap), expected);
}

}  // namespace
