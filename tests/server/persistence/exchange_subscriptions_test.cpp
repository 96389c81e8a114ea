// Exchange subscriptions: each player once per exchange, a state gone with its last subscriber, and
// the two requests, which act only on a live exchange found where the request says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "support/exchange_world.h"
#include "support/log_capture.h"
#include "targets/server/adapters/network/client_lines.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/persistence/exchange_subscriptions.h"

namespace {

std::vector<player_id> sorted(std::span<const player_id> players) {
    std::vector<player_id> out(players.begin(), players.end());
    std::ranges::sort(out, {}, &player_id::value);
    return out;
}

struct ExchangeSubscriptionsTest : ExchangeWorldFixture {
    void TearDown() override {
        reset_server_exchange_subscriptions();
        ExchangeWorldFixture::TearDown();
    }
};

TEST_F(ExchangeSubscriptionsTest, EachPlayerIsHeldOnceAndAStateGoesWithItsLastSubscriber) {
    const block_id x{10}, y{11};
    EXPECT_TRUE(server_subscribe_to_exchange(x, player_id{1}));
    EXPECT_FALSE(server_subscribe_to_exchange(x, player_id{1}));
    EXPECT_FALSE(server_subscribe_to_exchange(block_id{}, player_id{1}));
    EXPECT_FALSE(server_subscribe_to_exchange(x, player_id{}));
    server_subscribe_to_exchange(x, player_id{2});
    server_subscribe_to_exchange(y, player_id{1});
    EXPECT_EQ(sorted(server_exchange_subscribers(x)), (std::vector<player_id>{player_id{1}, player_id{2}}));

    EXPECT_FALSE(server_unsubscribe_from_exchange(block_id{12}, player_id{1}));
    EXPECT_FALSE(server_unsubscribe_from_exchange(x, player_id{3}));
    EXPECT_TRUE(server_unsubscribe_from_exchange(x, player_id{2}));
    EXPECT_EQ(sorted(server_exchange_subscribers(x)), (std::vector<player_id>{player_id{1}}));

    server_remove_exchange_subscriptions_for_player(player_id{1});
    EXPECT_TRUE(server_exchange_subscribers(x).empty());
    EXPECT_TRUE(server_exchange_subscribers(y).empty());
    EXPECT_EQ(server_exchange_subscription_count(), 0);

    server_subscribe_to_exchange(y, player_id{2});
    server_release_exchange_subscriptions(y);
    EXPECT_EQ(server_exchange_subscription_count(), 0);
}

// The requests name the exchange by its tile and id; a tile in an unloaded chunk, an id that is not
// an exchange there, or a sender without a record do nothing and say nothing. Leaving an exchange
// one never watched still says so, once an interval for the sender's address.
TEST_F(ExchangeSubscriptionsTest, TheRequestsActOnlyOnTheLiveExchangeTheyName) {
    add_players({5});
    Player* sender = get_player(player_id{5});
    sender->username = "ash";
    const u64 id = exchange->id.value;
    reset_client_lines();
    LogCapture capture;
    {
        ScopedNetworkClient client(Client_Context{nullptr, player_id{5}, sender});
        handle_rpc_subscribe_to_exchange(world_tile{10'000, 10'000}, id);
        handle_rpc_subscribe_to_exchange(exchange_tile, id + 1);
        EXPECT_TRUE(capture.lines().empty());
        EXPECT_EQ(server_exchange_subscription_count(), 0);

        handle_rpc_desubscribe_from_exchange(exchange_tile, id);
        handle_rpc_subscribe_to_exchange(exchange_tile, id);
        handle_rpc_subscribe_to_exchange(exchange_tile, id);
        EXPECT_EQ(sorted(server_exchange_subscribers(exchange->id)), (std::vector<player_id>{player_id{5}}));
        handle_rpc_desubscribe_from_exchange(exchange_tile, id);
        EXPECT_EQ(server_exchange_subscription_count(), 0);
    }
    // The first of each request is said, and the repeats within the interval are counted for later.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "[Info] [Network] Player ash desubscribed from the exchange at (8, 8); 1 desubscriptions from  since "
                  "the last line\n",
                  "[Info] [Network] Player ash subscribed to the exchange at (8, 8); 1 subscriptions from  since the "
                  "last line\n",
              }));

    capture.clear();
    ScopedNetworkClient stranger(Client_Context{nullptr, player_id{6}, nullptr});
    handle_rpc_subscribe_to_exchange(exchange_tile, id);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(server_exchange_subscription_count(), 0);
}

}  // namespace
