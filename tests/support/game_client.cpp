#include "support/game_client.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "game/world/tile_geometry.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

template <class T>
T read_at(const TestMessage& message, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) <= message.size()) std::memcpy(&value, message.data() + offset, sizeof(T));
    return value;
}

bool is_event(const TestMessage& message, RPC_SERVER_ID id) {
    return message.size() >= 3 && message[0] == to_underlying(PACKET_TYPE::RPC_EVENT) &&
           read_at<u16>(message, 1) == to_underlying(id);
}

}  // namespace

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

std::optional<GameLogin> GameClient::login(std::string_view name) {
    Packet packet;
    packet_write(packet, PACKET_TYPE::LOGIN_REQUEST);
    packet_write(packet, name);
    if (!connection_.send(packet)) return std::nullopt;
    const std::optional<TestMessage> reply =
        connection_.wait_for(message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY)));
    if (!reply) return std::nullopt;
    GameLogin login{static_cast<LOGIN_RESULT>(read_at<u8>(*reply, 1)), read_at<u64>(*reply, 2),
                    read_at<f32>(*reply, 10), read_at<f32>(*reply, 14)};
    if (login.result == LOGIN_RESULT::OK) player_ = login.player;
    return login;
}

std::optional<world_tile> GameClient::login_and_onboard(std::string_view name, f64 timeout_s) {
    const std::optional<GameLogin> answer = login(name);
    if (!answer || answer->result != LOGIN_RESULT::OK) return std::nullopt;
    const std::optional<TestMessage> camera = connection_.wait_for(
        [](const TestMessage& m) { return is_event(m, RPC_SERVER_ID::CAMERA_POSITION_SNAPSHOT); }, {}, timeout_s);
    if (!camera) return std::nullopt;
    const auto tile_of = [](f32 world) {
        return static_cast<s64>(std::floor(world / static_cast<f32>(tile_world_units)));
    };
    return world_tile{tile_of(read_at<f32>(*camera, 3)), tile_of(read_at<f32>(*camera, 7))};
}

bool GameClient::subscribe_and_wait(std::span<const chunk_key> chunks, f64 timeout_s) {
    std::set<std::pair<s64, s64>> waiting;
    for (const chunk_key key : chunks) {
        if (!request(RPC_CLIENT_ID::SUBSCRIBE_CHUNK, key.x, key.y)) return false;
        waiting.insert({key.x, key.y});
    }
    const TestMessageMatch ready = [&](const TestMessage& m) {
        return is_event(m, RPC_SERVER_ID::CHUNK_READY) && waiting.contains({read_at<s64>(m, 3), read_at<s64>(m, 11)});
    };
    while (!waiting.empty()) {
        const std::optional<TestMessage> event = connection_.wait_for(ready, {}, timeout_s);
        if (!event) return false;
        waiting.erase({read_at<s64>(*event, 3), read_at<s64>(*event, 11)});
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
        connection_.wait_for(message_of_type(to_underlying(PACKET_TYPE::DEBUG_GAME_STATE_SNAPSHOT)));
    if (!reply || reply->size() != 1 + sizeof(DebugGameStateSnapshot)) return std::nullopt;
    DebugGameStateSnapshot snapshot{};
    std::memcpy(&snapshot, reply->data() + 1, sizeof(snapshot));
    return snapshot;
}

std::optional<DebugGameStateSnapshot> GameClient::query_everything(u64 owner) {
    constexpr s64 far = s64{1} << 30;
    return query({-far, -far}, {far, far}, owner);
}
