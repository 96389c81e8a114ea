// Reading what the server sent a client: a value at a byte offset of a message, which event a
// message is, and the few forms clients wait on (the login reply, the camera that onboarding
// places, a chunk announced ready). A value past the end reads as zero, so a short message fails
// the comparison that reads it instead of reading out of bounds. Any thread, on its own messages.
#pragma once

#include <cstring>
#include <optional>

#include "engine/packet/protocol.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "support/test_client.h"
#include "targets/server/adapters/rpc/server_events.h"

template <class T>
T read_at(const TestMessage& message, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) <= message.size()) std::memcpy(&value, message.data() + offset, sizeof(T));
    return value;
}

// The event's id: absent for a message that is no server event.
std::optional<RPC_SERVER_ID> event_id(const TestMessage& message);
bool is_event(const TestMessage& message, RPC_SERVER_ID id);
TestMessageMatch event_of(RPC_SERVER_ID id);

struct GameLogin {
    LOGIN_RESULT result = LOGIN_RESULT::NONE;
    u64 player = 0;
    f32 camera_x = 0;
    f32 camera_y = 0;
};
GameLogin read_login_reply(const TestMessage& reply);

// CAMERA_POSITION_SNAPSHOT: where the camera stands, in world units.
world_pos read_camera_position(const TestMessage& camera);
// CHUNK_READY: the chunk; absent for any other message.
std::optional<chunk_key> read_ready_chunk(const TestMessage& message);
