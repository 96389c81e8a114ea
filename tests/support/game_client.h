// GameClient: a player's client for system tests, on top of `TestClient`. It logs in by name,
// subscribes to chunks and waits for them to be ready, sends the requests the tests play with, and
// reads what the server holds through the debug game-state query.
//
// Every wait is for a condition with a deadline. One test thread uses a client.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/object.h"
#include "game/transport/debug_game_state_snapshot.h"
#include "support/test_client.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"

struct GameLogin {
    LOGIN_RESULT result = LOGIN_RESULT::NONE;
    u64 player = 0;
    f32 camera_x = 0;
    f32 camera_y = 0;
};

// An argument of a request as it travels: its bytes, a tile as its two coordinates.
inline void write_request_argument(Packet& packet, world_tile tile) {
    packet_write(packet, tile.x);
    packet_write(packet, tile.y);
}
template <class T>
void write_request_argument(Packet& packet, T value) {
    packet_write(packet, value);
}

class GameClient {
public:
    bool connect(u16 port) { return connection_.connect(port); }
    TestClient& connection() { return connection_; }

    // LOGIN_REQUEST and its reply; absent when no reply came in time.
    std::optional<GameLogin> login(std::string_view name);
    // Logs in and waits until onboarding has put the camera on the starter elf worker: that elf
    // worker's tile, absent when onboarding did not finish in time.
    std::optional<world_tile> login_and_onboard(std::string_view name, f64 timeout_s = 90);
    u64 player() const { return player_; }

    template <class... Arguments>
    bool request(RPC_CLIENT_ID id, const Arguments&... arguments) {
        Packet packet;
        packet_write(packet, PACKET_TYPE::RPC);
        packet_write(packet, to_underlying(id));
        (write_request_argument(packet, arguments), ...);
        return connection_.send(packet);
    }

    // Subscribes to each chunk and waits until every one was announced ready.
    bool subscribe_and_wait(std::span<const chunk_key> chunks, f64 timeout_s = 90);

    // The debug picture of the rectangle and of the owner's stacks (owner 0: this player's).
    std::optional<DebugGameStateSnapshot> query(world_tile first, world_tile second, u64 owner = 0);
    std::optional<DebugGameStateSnapshot> query_everything(u64 owner = 0);

    bool disconnect() { return connection_.disconnect(); }

private:
    TestClient connection_;
    u64 player_ = 0;
};

// The item kind's record name as the debug snapshot lists it.
std::string_view debug_item_name(const DebugItemEntry& entry);
// The total count of the kind among the snapshot's stacks of the owner.
s64 debug_item_total(const DebugGameStateSnapshot& snapshot, std::string_view item_name, u64 owner);
