#include "support/game_client.h"

#include <cstring>

#include "game/world/tile_geometry.h"

Packet login_packet(std::string_view name) {
    Packet packet;
    packet_write(packet, PACKET_TYPE::LOGIN_REQUEST);
    packet_write(packet, name);
    return packet;
}

std::string_view debug_item_name(const DebugItemEntry& entry) {
    return {reinterpret_cast<const char*>(entry.item_name.data())};
}

s64 debug_item_total(const DebugGameStateSnapshot& snapshot, std::string_view item_name, u64 owner) {
    s64 total = 0;
    for (s64 i = 0; i < snapshot.item_count; ++i) {
        const DebugItemEntry& entry = snapshot.items[static_cast<std::size_t>(i)];
        if (entry.owner_id.value == owner && debug_item_name(entry) == item_name) total += entry.count;
    }
    return total;
}

// The receiver lives as long as the connection it is set on, and neither moves: `this` stays true.
GameClient::GameClient() {
    connection_.set_receiver([this](const TestMessage& message) { return receive(message); });
}

GameClient::GameClient(WithMirror) : GameClient() {
    mirrored_ = true;
}

bool GameClient::receive(const TestMessage& message) {
    if (watch_) watch_(message);
    return mirrored_ && apply_replication_message(mirror_, message);
}

bool GameClient::wait(const std::function<bool()>& done, f64 timeout_s, u32 poll_ms) {
    bool held = false;
    wait_until(
        [&] {
            held = done();
            return held || (give_up_ && give_up_());
        },
        [&] { connection_.poll(poll_ms); }, timeout_s);
    return held;
}

std::optional<TestMessage> GameClient::wait_for(const TestMessageMatch& match, f64 timeout_s) {
    std::optional<TestMessage> found;
    wait(
        [&] {
            found = connection_.take(match);
            return found.has_value();
        },
        timeout_s);
    return found;
}

std::optional<GameLogin> GameClient::login(std::string_view name, f64 timeout_s) {
    if (!connection_.send(login_packet(name))) return std::nullopt;
    const std::optional<TestMessage> reply =
        wait_for(message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY)), timeout_s);
    if (!reply) return std::nullopt;
    const GameLogin login = read_login_reply(*reply);
    if (login.result == LOGIN_RESULT::OK) player_ = login.player;
    return login;
}

std::optional<world_tile> GameClient::wait_for_onboarding(f64 timeout_s) {
    const std::optional<TestMessage> camera = wait_for(event_of(RPC_SERVER_ID::CAMERA_POSITION_SNAPSHOT), timeout_s);
    if (!camera) return std::nullopt;
    return world_to_tile(read_camera_position(*camera));
}

std::optional<world_tile> GameClient::login_and_onboard(std::string_view name, f64 timeout_s) {
    const std::optional<GameLogin> answer = login(name, timeout_s);
    if (!answer || answer->result != LOGIN_RESULT::OK) return std::nullopt;
    return wait_for_onboarding(timeout_s);
}

// A chunk announced before the subscription (the home chunk at onboarding) counts as well: its
// announcement waits in the inbox.
bool GameClient::subscribe_and_wait(const ChunkSet& chunks, f64 timeout_s) {
    ChunkSet waiting;
    for (const chunk_key key : chunks) {
        if (!request(RPC_CLIENT_ID::SUBSCRIBE_CHUNK, key.x, key.y)) return false;
        waiting.insert(key);
    }
    const TestMessageMatch ready = [&](const TestMessage& m) {
        const std::optional<chunk_key> key = read_ready_chunk(m);
        return key && waiting.contains(*key);
    };
    while (!waiting.empty()) {
        const std::optional<TestMessage> event = wait_for(ready, timeout_s);
        const std::optional<chunk_key> key = event ? read_ready_chunk(*event) : std::nullopt;
        if (!key) return false;
        waiting.erase(*key);
    }
    return true;
}

std::optional<DebugGameStateSnapshot> GameClient::query(world_tile first, world_tile second, u64 owner) {
    Packet packet;
    packet_write(packet, PACKET_TYPE::DEBUG_QUERY_GAME_STATE);
    for (const s64 value : {first.x, first.y, second.x, second.y}) packet_write(packet, value);
    packet_write(packet, owner == 0 ? player_ : owner);
    if (!connection_.send(packet)) return std::nullopt;
    const std::optional<TestMessage> reply =
        wait_for(message_of_type(to_underlying(PACKET_TYPE::DEBUG_GAME_STATE_SNAPSHOT)));
    if (!reply || reply->size() != 1 + sizeof(DebugGameStateSnapshot)) return std::nullopt;
    DebugGameStateSnapshot snapshot{};
    std::memcpy(&snapshot, reply->data() + 1, sizeof(snapshot));
    return snapshot;
}

std::optional<DebugGameStateSnapshot> GameClient::query_everything(u64 owner) {
    constexpr s64 far = s64{1} << 30;
    return query({-far, -far}, {far, far}, owner);
}
