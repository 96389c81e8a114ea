// The session table and the authentication test built on it.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <vector>

#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"

namespace {

class PlayerSessionsTest : public testing::Test {
protected:
    void TearDown() override {
        reset_server_player_sessions();
        deinit_authoritative_players();
    }
    ENetPeer first{};
    ENetPeer second{};
};

TEST_F(PlayerSessionsTest, BindingAndUnbindingKeepOnePeerPerPlayer) {
    enum class Op { BIND, UNBIND };
    struct Step {
        const char* what;
        Op op;
        u64 player;
        ENetPeer* peer;
        bool result;
        ENetPeer* afterwards;  // the player's session peer after the step
    };
    const std::vector<Step> steps = {
        {"id 0 is refused", Op::BIND, 0, &first, false, nullptr},
        {"a null peer is refused", Op::BIND, 1, nullptr, false, nullptr},
        {"unbinding a player without an entry", Op::UNBIND, 1, nullptr, false, nullptr},
        {"bind", Op::BIND, 1, &first, true, &first},
        {"a new binding replaces the peer", Op::BIND, 1, &second, true, &second},
        {"unbinding with another peer keeps the entry", Op::UNBIND, 1, &first, false, &second},
        {"unbinding with the bound peer", Op::UNBIND, 1, &second, true, nullptr},
        {"bind again", Op::BIND, 1, &first, true, &first},
        {"unbinding with no peer removes whatever is bound", Op::UNBIND, 1, nullptr, true, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const bool result = step.op == Op::BIND ? bind_server_player_session(player_id{step.player}, step.peer)
                                                : unbind_server_player_session(player_id{step.player}, step.peer);
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(server_player_session_peer(player_id{step.player}), step.afterwards);
        EXPECT_EQ(server_player_session_peer(player_id{0}), nullptr);
    }
    EXPECT_EQ(server_player_session_peer(static_cast<const Player*>(nullptr)), nullptr);
}

TEST_F(PlayerSessionsTest, ResetEmptiesTheTableButLeavesPlayersLoggedIn) {
    Player player = player_defaults();
    player.id = player_id{5};
    player.username = "five";
    player.logged_in = true;
    const Player* stored = add_player(std::move(player));
    ASSERT_TRUE(bind_server_player_session(player_id{5}, &first));
    ASSERT_TRUE(bind_server_player_session(player_id{6}, &second));
    EXPECT_EQ(server_player_session_peer(stored), &first);
    reset_server_player_sessions();
    EXPECT_EQ(server_player_session_peer(stored), nullptr);
    EXPECT_EQ(server_player_session_peer(player_id{6}), nullptr);
    EXPECT_TRUE(stored->logged_in);
}

TEST_F(PlayerSessionsTest, AClientIsAuthenticatedOnlyAsTheSessionPeerOfALoggedInPlayer) {
    Player player = player_defaults();
    player.id = player_id{7};
    player.username = "seven";
    player.logged_in = true;
    Player* stored = add_player(std::move(player));
    bind_server_player_session(player_id{7}, &first);

    struct Case {
        const char* what;
        Client_Context client;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"the session peer", {&first, player_id{7}, stored}, true},
        {"another peer", {&second, player_id{7}, stored}, false},
        {"no peer", {nullptr, player_id{7}, stored}, false},
        {"no player record", {&first, player_id{7}, nullptr}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(client_context_valid(c.client), c.valid) << c.what;
    stored->logged_in = false;
    EXPECT_FALSE(client_context_valid({&first, player_id{7}, stored}));

    const Client_Context anonymous = make_client_context(&second);
    EXPECT_EQ(anonymous.peer, &second);
    EXPECT_EQ(anonymous.id, player_id{});
    EXPECT_EQ(anonymous.player, nullptr);
    EXPECT_FALSE(client_context_valid(anonymous));
}

}  // namespace
