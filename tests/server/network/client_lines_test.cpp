// The lines a client's requests cause, said once per address and kind of line per interval.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include "game/server_limits.h"
#include "targets/server/adapters/network/client_lines.h"

namespace {

struct Step {
    const char* what;
    const ENetPeer* peer;
    RPC_CLIENT_ID request;
    u8 line;
    f64 now_s;
    s64 times;  // what the line is due with; 0 while it stays unsaid
};

// The first of a kind is said at once and the rest of its interval counted, each address, request
// and line a kind of its own; after the interval the next line stands for all of them, even across
// the sweep that forgets the spent lines.
TEST(ClientLines, EachAddressRequestAndLineIsSaidOncePerIntervalWithTheCountItStandsFor) {
    ServerLimits limits;
    limits.bound_log_interval_s = 10;
    set_server_limits(limits);
    reset_client_lines();
    ENetPeer household{};
    household.address.host = ENET_HOST_TO_NET_32(0x7F000005);
    ENetPeer neighbour{};
    neighbour.address.host = ENET_HOST_TO_NET_32(0x7F000006);
    using enum RPC_CLIENT_ID;
    const Step steps[] = {
        {"the first at once", &household, SELECT_TREE, 0, 100, 1},
        {"the next counted", &household, SELECT_TREE, 0, 101, 0},
        {"and the next", &household, SELECT_TREE, 0, 109.9, 0},
        {"another address", &neighbour, SELECT_TREE, 0, 102, 1},
        {"another request", &household, SELECT_ORE, 0, 102, 1},
        {"another line of the request", &household, SELECT_TREE, 1, 102, 1},
        {"no connection", nullptr, SELECT_TREE, 0, 102, 1},
        {"a sweep once the interval is over", &neighbour, SELECT_ORE, 0, 115, 1},
        {"the count outlives it", &household, SELECT_TREE, 0, 115, 3},
        {"a spent line is new again", &neighbour, SELECT_TREE, 0, 115, 1},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(client_line_due(step.peer, step.request, step.line, step.now_s), step.times) << step.what;
    }
    // The sweep forgot the four spent lines, and three are kept.
    EXPECT_EQ(client_line_count(), 3);
    reset_client_lines();
    set_server_limits(ServerLimits{});
}

}  // namespace
