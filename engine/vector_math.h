// The small vectors that carry every position of the game: `vec2` (world units, velocities,
// directions), `vec2l` (tile and chunk coordinates, and the key of tile- and chunk-keyed tables) and
// `vec3`. Plain values: any thread may use them.
//
// The float rules must stay exactly as written: terrain, paths and stored positions depend on every
// bit, so products and sums are single precision and only the square root runs in double.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "engine/record/describe.h"
#include "engine/types.h"

struct vec2 {
    f32 x = 0;
    f32 y = 0;
};

struct vec2l {
    s64 x = 0;
    s64 y = 0;
};

struct vec3 {
    f32 x = 0;
    f32 y = 0;
    f32 z = 0;
};

// A position in world units (32 units per tile); a tile; a chunk's coordinates.
using world_pos = vec2;
using world_tile = vec2l;
using chunk_key = vec2l;

constexpr auto describe(Tag<vec2>) {
    return record("vec2", member("x", &vec2::x), member("y", &vec2::y));
}
constexpr auto describe(Tag<vec2l>) {
    return record("vec2l", member("x", &vec2l::x), member("y", &vec2l::y));
}
constexpr auto describe(Tag<vec3>) {
    return record("vec3", member("x", &vec3::x), member("y", &vec3::y), member("z", &vec3::z));
}

constexpr vec2 make_vec2(f32 x, f32 y) {
    return {x, y};
}
constexpr vec2 vec2_fill(f32 s) {
    return {s, s};
}
constexpr vec2 vec2_add(vec2 a, vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
constexpr vec2 vec2_sub(vec2 a, vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
constexpr vec2 vec2_scale(vec2 v, f32 s) {
    return {v.x * s, v.y * s};
}
// No test of s: a zero divisor gives infinities or NaN, as IEEE 754 says.
constexpr vec2 vec2_divide(vec2 v, f32 s) {
    return {v.x / s, v.y / s};
}
// IEEE equality: 0 equals -0, NaN equals nothing.
constexpr bool vec2_equal(vec2 a, vec2 b) {
    return a.x == b.x && a.y == b.y;
}

constexpr vec2l vec2l_add(vec2l a, vec2l b) {
    return {a.x + b.x, a.y + b.y};
}
constexpr vec2l vec2l_sub(vec2l a, vec2l b) {
    return {a.x - b.x, a.y - b.y};
}
constexpr bool vec2l_equal(vec2l a, vec2l b) {
    return a.x == b.x && a.y == b.y;
}

constexpr vec3 vec3_add(vec3 a, vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr vec3 vec3_sub(vec3 a, vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr vec3 vec3_scale(vec3 v, f32 s) {
    return {v.x * s, v.y * s, v.z * s};
}
constexpr bool vec3_equal(vec3 a, vec3 b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

constexpr vec2 operator+(vec2 a, vec2 b) {
    return vec2_add(a, b);
}
constexpr vec2 operator-(vec2 a, vec2 b) {
    return vec2_sub(a, b);
}
constexpr vec2 operator*(vec2 v, f32 s) {
    return vec2_scale(v, s);
}
constexpr vec2 operator/(vec2 v, f32 s) {
    return vec2_divide(v, s);
}
constexpr bool operator==(vec2 a, vec2 b) {
    return vec2_equal(a, b);
}
constexpr vec2l operator+(vec2l a, vec2l b) {
    return vec2l_add(a, b);
}
constexpr vec2l operator-(vec2l a, vec2l b) {
    return vec2l_sub(a, b);
}
constexpr bool operator==(vec2l a, vec2l b) {
    return vec2l_equal(a, b);
}
constexpr vec3 operator+(vec3 a, vec3 b) {
    return vec3_add(a, b);
}
constexpr vec3 operator-(vec3 a, vec3 b) {
    return vec3_sub(a, b);
}
constexpr vec3 operator*(vec3 v, f32 s) {
    return vec3_scale(v, s);
}
constexpr bool operator==(vec3 a, vec3 b) {
    return vec3_equal(a, b);
}

// "(x, y)" in log lines and assertion messages, through the `%` formatter.
void append_argument(std::string& out, vec2 v);
void append_argument(std::string& out, vec2l v);

// x*x + y*y in single precision, the square root in double, converted back to single.
f32 length(vec2 v);
// The length of b - a, computed the same way.
f32 distance(vec2 a, vec2 b);
// The fallback when the length is at most epsilon, else v multiplied by the single-precision
// reciprocal of its length (not two divisions: the results differ in the last bit).
vec2 korbu_normalize(vec2 v, f32 epsilon, vec2 fallback);

// 64-bit FNV-1a over the 16 little-endian bytes of x then y, folded to 32 bits (high XOR low).
// Stored tables and tests depend on the exact value: {0, 0} hashes to 0xE8DF7BDC.
constexpr u32 hash_vec2l(vec2l v) {
    u64 state = 0xcbf29ce484222325ull;
    for (u64 word : {static_cast<u64>(v.x), static_cast<u64>(v.y)}) {
        for (int byte = 0; byte < 8; ++byte) {
            state ^= (word >> (8 * byte)) & 0xFF;
            state *= 0x100000001b3ull;
        }
    }
    return static_cast<u32>((state >> 32) ^ (state & 0xFFFFFFFFull));
}

// Hash tables keyed by tile or chunk use the same hash (boost finds hash_value by lookup).
inline std::size_t hash_value(vec2l v) {
    return hash_vec2l(v);
}

template <>
struct std::hash<vec2l> {
    std::size_t operator()(vec2l v) const noexcept { return hash_vec2l(v); }
};
