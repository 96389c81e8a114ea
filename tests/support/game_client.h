// GameClient: a player's client for system tests and the load run, on top of `TestClient`. It logs
// in by name, subscribes to chunks and waits for them to be ready, sends requests, and reads what
// the server holds through the debug game-state query. A client made `with_mirror` also keeps the
// world as its replication messages tell it, and those messages then never reach the inbox.
//
// Every wait is for a condition with a deadline, and every wait keeps the mirror up to date. One
// thread uses a client.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/packet/serializer.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/object.h"
#include "game/transport/debug_game_state_snapshot.h"
#include "support/client_mirror.h"
#include "support/server_message.h"
#include "support/test_client.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"

// A request as it travels: the RPC type byte, the request's id, then each argument's wire form.
template <class... Arguments>
Packet request_packet(RPC_CLIENT_ID id, const Arguments&... arguments) {
    Packet packet;
    packet_write(packet, PACKET_TYPE::RPC);
    packet_write(packet, to_underlying(id));
    (packet_write(packet, arguments), ...);
    return packet;
}
Packet login_packet(std::string_view name);

struct WithMirror {};
inline constexpr WithMirror with_mirror{};

// Sees every message as it arrives, replication messages too.
using ArrivalWatch = std::function<void(const TestMessage&)>;

class GameClient {
public:
    GameClient();
    explicit GameClient(WithMirror);
    GameClient(const GameClient&) = delete;
    GameClient& operator=(const GameClient&) = delete;

    bool bind(const char* local_address) { return connection_.bind(local_address); }
    bool connect(u16 port) { return connection_.connect(port); }
    bool connect_from(std::string_view local_address, u16 port) {
        return connection_.connect_from(local_address, port);
    }
    TestClient& connection() { return connection_; }
    const ClientMirror& mirror() const { return mirror_; }
    void watch_arrivals(ArrivalWatch watch) { watch_ = std::move(watch); }
    // Every wait also ends, unfulfilled, as soon as `stop` holds.
    void give_up_when(std::function<bool()> stop) { give_up_ = std::move(stop); }

    void poll(u32 wait_ms = 1) { connection_.poll(wait_ms); }
    // Polls until `done` holds or the deadline passes; the result of `done`. Each round waits up to
    // `poll_ms` for the server, so a costly condition is not asked in a busy loop.
    bool wait(const std::function<bool()>& done, f64 timeout_s = test_client_timeout_s, u32 poll_ms = 1);
    // The first inbox message that matches, taken out of the inbox.
    std::optional<TestMessage> wait_for(const TestMessageMatch& match, f64 timeout_s = test_client_timeout_s);

    // LOGIN_REQUEST and its reply; absent when no reply came in time.
    std::optional<GameLogin> login(std::string_view name, f64 timeout_s = test_client_timeout_s);
    // The starter elf worker's tile once onboarding has put the camera on it; absent when onboarding
    // did not finish in time.
    std::optional<world_tile> wait_for_onboarding(f64 timeout_s = 90);
    // Both: absent when the login was refused or onboarding did not finish.
    std::optional<world_tile> login_and_onboard(std::string_view name, f64 timeout_s = 90);
    u64 player() const { return player_; }

    template <class... Arguments>
    bool request(RPC_CLIENT_ID id, const Arguments&... arguments) {
        return connection_.send(request_packet(id, arguments...));
    }

    // Subscribes to each chunk and waits until every one was announced ready.
    bool subscribe_and_wait(const ChunkSet& chunks, f64 timeout_s = 90);

    // The debug picture of the rectangle and of the owner's stacks (owner 0: this player's).
    std::optional<DebugGameStateSnapshot> query(world_tile first, world_tile second, u64 owner = 0);
    std::optional<DebugGameStateSnapshot> query_everything(u64 owner = 0);

    bool disconnect() { return connection_.disconnect(); }

private:
    bool receive(const TestMessage& message);

    TestClient connection_;
    ClientMirror mirror_;
    bool mirrored_ = false;
    ArrivalWatch watch_;
    std::function<bool()> give_up_;
    u64 player_ = 0;
};

// The item kind's record name as the debug snapshot lists it.
std::string_view debug_item_name(const DebugItemEntry& entry);
// The total count of the kind among the snapshot's stacks of the owner.
s64 debug_item_total(const DebugGameStateSnapshot& snapshot, std::string_view item_name, u64 owner);
