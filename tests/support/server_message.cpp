#include "support/server_message.h"

std::optional<RPC_SERVER_ID> event_id(const TestMessage& message) {
    if (message.size() < 3 || message[0] != to_underlying(PACKET_TYPE::RPC_EVENT)) return std::nullopt;
    return static_cast<RPC_SERVER_ID>(read_at<u16>(message, 1));
}

bool is_event(const TestMessage& message, RPC_SERVER_ID id) {
    return event_id(message) == id;
}

TestMessageMatch event_of(RPC_SERVER_ID id) {
    return [id](const TestMessage& message) { return is_event(message, id); };
}

GameLogin read_login_reply(const TestMessage& reply) {
    return {static_cast<LOGIN_RESULT>(read_at<u8>(reply, 1)), read_at<u64>(reply, 2), read_at<f32>(reply, 10),
            read_at<f32>(reply, 14)};
}

world_pos read_camera_position(const TestMessage& camera) {
    return {read_at<f32>(camera, 3), read_at<f32>(camera, 7)};
}

std::optional<chunk_key> read_ready_chunk(const TestMessage& message) {
    if (!is_event(message, RPC_SERVER_ID::CHUNK_READY)) return std::nullopt;
    return chunk_key{read_at<s64>(message, 3), read_at<s64>(message, 11)};
}
