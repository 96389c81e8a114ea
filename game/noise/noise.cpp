#include "game/noise/noise.h"

#include <bit>
#include <cmath>

namespace {

// The reference permutation of 0..255, twice, so that an index up to 511 needs no wrap.
constexpr std::array<u8, 256> reference_permutation{
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

constexpr std::array<u8, 512> make_table() {
    std::array<u8, 512> table{};
    for (std::size_t i = 0; i < 512; ++i) table[i] = reference_permutation[i & 255];
    return table;
}
constexpr std::array<u8, 512> permutation = make_table();

constexpr bool is_permutation_of_bytes() {
    std::array<bool, 256> seen{};
    for (u8 value : reference_permutation) {
        if (seen[value]) return false;
        seen[value] = true;
    }
    return true;
}
static_assert(is_permutation_of_bytes());

constexpr s64 P(s64 index) {
    return permutation[static_cast<std::size_t>(index)];
}

// The lattice cell of a coordinate, wrapped to 0..255 (floor(-0.5) = -1 gives 255), and the
// fraction within it.
struct LatticeAxis {
    s64 cell = 0;
    f32 fraction = 0;
};
LatticeAxis lattice_axis(f32 coordinate) {
    constexpr f32 exact_cast_limit = 0x1p31f;
    f32 floored = std::floor(coordinate);
    s64 cell = 0;
    if (floored >= -exact_cast_limit && floored < exact_cast_limit) {
        cell = static_cast<s64>(floored) & 255;
    } else if (std::isfinite(floored)) {
        // Every float this large is a multiple of 256; taking the remainder keeps the cast defined.
        cell = static_cast<s64>(std::fmod(floored, 256.0f)) & 255;
    }
    return {cell, coordinate - floored};
}

// The gradient of a table entry as a choice of operands and signs, so that it takes no branch:
// a is x (h < 8) or y; b is y (h < 4), x (h 12 or 14) or the third operand (0 in two dimensions,
// z in three); bit 0 of h negates a, bit 1 negates b. A negation is a flip of the sign bit, the
// very operation the branching form performs.
struct GradientPick {
    u8 a = 0;  // operand index: 0 x, 1 y, 2 the third
    u8 b = 0;
    u32 sign_a = 0;  // XORed into the bits of a
    u32 sign_b = 0;
};

constexpr u32 sign_bit = 0x80000000u;

constexpr std::array<GradientPick, 16> make_gradient_picks() {
    std::array<GradientPick, 16> picks{};
    for (u32 h = 0; h < 16; ++h) {
        picks[h].a = h < 8 ? 0 : 1;
        picks[h].b = h < 4 ? 1 : (h == 12 || h == 14 ? 0 : 2);
        picks[h].sign_a = (h & 1) ? sign_bit : 0;
        picks[h].sign_b = (h & 2) ? sign_bit : 0;
    }
    return picks;
}
constexpr std::array<GradientPick, 16> gradient_picks = make_gradient_picks();

inline f32 flip_sign(f32 value, u32 sign) {
    return std::bit_cast<f32>(std::bit_cast<u32>(value) ^ sign);
}

inline f32 gradient(s64 hash, f32 x, f32 y, f32 third) {
    const GradientPick& pick = gradient_picks[static_cast<std::size_t>(hash & 15)];
    const f32 operands[3] = {x, y, third};
    return flip_sign(operands[pick.a], pick.sign_a) + flip_sign(operands[pick.b], pick.sign_b);
}

inline f32 fade(f32 t) {
    f32 cube = t * t * t;
    return cube * (t * (t * 6.0f - 15.0f) + 10.0f);
}

inline f32 lerp(f32 t, f32 a, f32 b) {
    return a + t * (b - a);
}

// One lane of the two-dimensional noise, given the row's cell, fraction and fade.
inline f32 noise2_lane(f32 x, s64 cell_y, f32 fy, f32 v) {
    LatticeAxis ax = lattice_axis(x);
    f32 fx = ax.fraction;
    f32 u = fade(fx);
    s64 A = P(ax.cell) + cell_y;
    s64 B = P(ax.cell + 1) + cell_y;
    s64 AA = P(A), AB = P(A + 1), BA = P(B), BB = P(B + 1);
    f32 g1 = gradient(P(AA), fx, fy, 0.0f);
    f32 g2 = gradient(P(BA), fx - 1.0f, fy, 0.0f);
    f32 g3 = gradient(P(AB), fx, fy - 1.0f, 0.0f);
    f32 g4 = gradient(P(BB), fx - 1.0f, fy - 1.0f, 0.0f);
    return lerp(v, lerp(u, g1, g2), lerp(u, g3, g4));
}

}  // namespace

f32 noise_fade(f32 t) {
    return fade(t);
}

f32 noise_lerp(f32 t, f32 a, f32 b) {
    return lerp(t, a, b);
}

f32 noise_grad(s64 hash, f32 x, f32 y) {
    return gradient(hash, x, y, 0.0f);
}

f32 noise_grad3(s64 hash, f32 x, f32 y, f32 z) {
    return gradient(hash, x, y, z);
}

f32 noise2(f32 x, f32 y) {
    LatticeAxis ay = lattice_axis(y);
    return noise2_lane(x, ay.cell, ay.fraction, fade(ay.fraction));
}

f32x4 noise2x4(const f32x4& x, f32 y) {
    // The row is shared by the four lanes: its cell, fraction and fade are the same in each.
    LatticeAxis ay = lattice_axis(y);
    f32 v = fade(ay.fraction);
    return {noise2_lane(x[0], ay.cell, ay.fraction, v), noise2_lane(x[1], ay.cell, ay.fraction, v),
            noise2_lane(x[2], ay.cell, ay.fraction, v), noise2_lane(x[3], ay.cell, ay.fraction, v)};
}

f32 noise(f32 x, f32 y, f32 z) {
    LatticeAxis ax = lattice_axis(x);
    LatticeAxis ay = lattice_axis(y);
    LatticeAxis az = lattice_axis(z);
    f32 fx = ax.fraction, fy = ay.fraction, fz = az.fraction;
    f32 u = fade(fx), v = fade(fy), w = fade(fz);
    s64 A = P(ax.cell) + ay.cell, AA = P(A) + az.cell, AB = P(A + 1) + az.cell;
    s64 B = P(ax.cell + 1) + ay.cell, BA = P(B) + az.cell, BB = P(B + 1) + az.cell;
    f32 near_y0 = lerp(u, gradient(P(AA), fx, fy, fz), gradient(P(BA), fx - 1, fy, fz));
    f32 near_y1 = lerp(u, gradient(P(AB), fx, fy - 1, fz), gradient(P(BB), fx - 1, fy - 1, fz));
    f32 far_y0 = lerp(u, gradient(P(AA + 1), fx, fy, fz - 1), gradient(P(BA + 1), fx - 1, fy, fz - 1));
    f32 far_y1 = lerp(u, gradient(P(AB + 1), fx, fy - 1, fz - 1), gradient(P(BB + 1), fx - 1, fy - 1, fz - 1));
    return lerp(w, lerp(v, near_y0, near_y1), lerp(v, far_y0, far_y1));
}

f32x4 scale4(const f32x4& values, f32 s) {
    return {values[0] * s, values[1] * s, values[2] * s, values[3] * s};
}
