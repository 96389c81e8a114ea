// 64-bit FNV-1a, byte by byte: the hash behind tile-keyed tables, the world tile chances and the
// deterministic ids of generated objects. Pure and constexpr; any thread may use it.
//
// What must stay true: words are fed as little-endian bytes whatever the machine, since stored ids
// and client-side terrain depend on the exact values.
#pragma once

#include "engine/types.h"

inline constexpr u64 fnv1a64_offset_basis = 0xcbf29ce484222325ull;
inline constexpr u64 fnv1a64_prime = 0x100000001b3ull;

constexpr u64 fnv1a64_add_byte(u64 state, u8 byte) {
    return (state ^ byte) * fnv1a64_prime;
}

// The eight bytes of the word, least significant first.
constexpr u64 fnv1a64_add_u64(u64 state, u64 word) {
    for (int byte = 0; byte < 8; ++byte) state = fnv1a64_add_byte(state, static_cast<u8>(word >> (8 * byte)));
    return state;
}
