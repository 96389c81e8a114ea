// The retry list against the plain list it replaced, found by walking it: the same values in the
// same order after random adds, takes and conditional takes, through the compactions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/types.h"
#include "targets/server/adapters/persistence/retry_list.h"

namespace {

TEST(RetryList, KeepsTheValuesAndOrderOfAPlainListQueuedOnce) {
    std::mt19937_64 random(7);
    RetryList<u64> list;
    std::vector<u64> plain;
    for (s32 step = 0; step < 20000; ++step) {
        const u64 value = random() % 300;
        switch (random() % 8) {
            case 0: {  // take the even ones
                auto even = [](u64 v) { return v % 2 == 0; };
                std::vector<u64> expected;
                std::ranges::copy_if(plain, std::back_inserter(expected), even);
                std::erase_if(plain, even);
                ASSERT_EQ(list.take_if(even), expected);
                break;
            }
            case 1:
            case 2:
            case 3: {
                auto found = std::ranges::find(plain, value);
                const bool waits = found != plain.end();
                if (waits) plain.erase(found);
                ASSERT_EQ(list.take(value), waits);
                break;
            }
            default: {
                const bool waits = std::ranges::find(plain, value) != plain.end();
                if (!waits) plain.push_back(value);
                ASSERT_EQ(list.add(value), !waits);
            }
        }
        ASSERT_EQ(list.size(), plain.size());
        ASSERT_EQ(list.contains(value), std::ranges::find(plain, value) != plain.end());
        if (step % 97 == 0) {
            ASSERT_EQ(list.values(), plain);
            ASSERT_EQ(list.first() == nullptr ? plain.empty() : *list.first() == plain.front(), true);
        }
    }
    EXPECT_EQ(list.take_all(), plain);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.first(), nullptr);
}

}  // namespace
