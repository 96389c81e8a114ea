// The front end at its limits: a receive phase that reached its message cap dispatched in one
// process phase, a broadcast among many accounts, of which few are logged in, and what the size of
// the connection table costs each service of the client host and each frame's walks of its slots.
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <string>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "targets/server/adapters/network/frame_temporary_storage.h"
#include "targets/server/adapters/network/half_open_connections.h"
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

// One service with no wait of an idle client host of as many slots as the argument, 32 players
// connected to it from a host of their own, which the network library walks on every call. Then the
// frame's walks of the slots: the handshake deadline and the login time-out.
void BM_ClientHostServiceByTableSize(benchmark::State& state) {
    enet_initialize();
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    ENetHost* server = enet_host_create(&address, static_cast<std::size_t>(state.range(0)), 2, 0, 0);
    constexpr std::size_t players = 32;
    ENetHost* clients = enet_host_create(nullptr, players, 2, 0, 0);
    for (std::size_t i = 0; i < players; ++i) enet_host_connect(clients, &server->address, 2, 0);
    ENetEvent event;
    for (int round = 0; round < 200 && server->connectedPeers < players; ++round) {
        while (enet_host_service(clients, &event, 1) > 0) {
        }
        while (enet_host_service(server, &event, 1) > 0) {
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(enet_host_service(server, &event, 0));
    state.counters["connected"] = static_cast<double>(server->connectedPeers);
    enet_host_destroy(clients);
    enet_host_destroy(server);
}
BENCHMARK(BM_ClientHostServiceByTableSize)->Arg(32)->Arg(1024)->Arg(4095);

void BM_FrameWalksOfTheConnectionTable(benchmark::State& state) {
    std::vector<ENetPeer> peers(static_cast<std::size_t>(state.range(0)));
    ENetHost host{};
    host.peers = peers.data();
    host.peerCount = peers.size();
    f64 now_s = 0;
    for (auto _ : state) {
        now_s += 1.0 / 240;
        drop_stalled_handshakes(&host, now_s);
        close_connections_past_login_time_out(&host, now_s);
    }
}
BENCHMARK(BM_FrameWalksOfTheConnectionTable)->Arg(32)->Arg(1024)->Arg(4095);

}  // namespace
