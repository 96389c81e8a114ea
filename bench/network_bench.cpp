// The front end at its limits: a receive phase that reached its message cap dispatched in one
// process phase, and a broadcast among many accounts, of which few are logged in.
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <string>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "targets/server/adapters/network/frame_temporary_storage.h"
#include "targets/server/adapters/network/network_front_end.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_send.h"

namespace {

s64 rpc_bytes_read = 0;

void read_rpc(Packet& packet, ENetPeer*) {
    u16 id = 0;
    u64 argument = 0;
    packet_read(packet, &id);
    packet_read(packet, &argument);
    rpc_bytes_read += packet.cursor;
}

// 4096 RPC messages of 32 bytes from one connected peer, queued and dispatched as one frame does.
void BM_DispatchFullReceivePhase(benchmark::State& state) {
    ENetPeer peer{};
    peer.state = ENET_PEER_STATE_CONNECTED;
    peer.connectID = 1;
    server_network_handlers() = {};
    server_network_handlers().rpc = read_rpc;
    std::vector<u8> message(32, 0);
    message[0] = static_cast<u8>(PACKET_TYPE::RPC);
    for (auto _ : state) {
        for (s64 i = 0; i < receive_phase_message_limit; ++i) queue_server_packet(&peer, message.data(), 32);
        process_server_commands();
        end_of_frame();
    }
    benchmark::DoNotOptimize(rpc_bytes_read);
    state.SetItemsProcessed(state.iterations() * receive_phase_message_limit);
    server_network_handlers() = {};
}
BENCHMARK(BM_DispatchFullReceivePhase);

// 100,000 accounts, 32 of them logged in with a session: the broadcast walks the 32. The peers are
// not connected, so each send is refused at once and only the walk is measured.
void BM_BroadcastAmongManyAccounts(benchmark::State& state) {
    constexpr u64 accounts = 100000;
    constexpr u64 sessions = 32;
    std::vector<ENetPeer> peers(sessions);
    for (u64 id = 1; id <= accounts; ++id) {
        Player player = player_defaults();
        player.id = player_id{id};
        player.username = "account" + std::to_string(id);
        player.logged_in = id % (accounts / sessions) == 0;
        add_player(std::move(player));
        if (id % (accounts / sessions) == 0)
            bind_server_player_session(player_id{id}, &peers[id / (accounts / sessions) - 1]);
    }
    Packet event;
    packet_write(event, PACKET_TYPE::RPC_EVENT);
    packet_write(event, u64{42});
    for (auto _ : state) packet_broadcast(event);
    reset_server_player_sessions();
    deinit_authoritative_players();
}
BENCHMARK(BM_BroadcastAmongManyAccounts);

}  // namespace
