#include "targets/server/persistent_state_load.h"

bool load_persistent_server_state(bool) {
    return true;
}

vec3 decode_packed_colour(u32 packed) {
    return {static_cast<f32>((packed >> 24) & 0xffu) / 255.0f, static_cast<f32>((packed >> 16) & 0xffu) / 255.0f,
            static_cast<f32>((packed >> 8) & 0xffu) / 255.0f};
}

bool server_load_economy_state() {
    return true;
}
