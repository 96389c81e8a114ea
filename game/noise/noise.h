// Improved gradient noise in two and three dimensions over the fixed 512-byte permutation table of
// the 2002 reference algorithm. There is no seed and no state: any thread may call every function.
//
// What must stay true: every value is bit for bit the same on the server and on every client,
// because clients compute the terrain themselves. All arithmetic is in 32-bit floats, each step in
// the order written (no fused multiply-add, no reassociation), and `noise2x4` runs, lane by lane,
// exactly the operations of `noise2`.
#pragma once

#include <array>

#include "engine/types.h"

using f32x4 = std::array<f32, 4>;

// t^3 * (t * (t * 6 - 15) + 10), each product and sum rounded to f32.
f32 noise_fade(f32 t);
// a + t * (b - a).
f32 noise_lerp(f32 t, f32 a, f32 b);
// The gradient picked by the low four bits of a table entry (0..255), dotted with (x, y).
f32 noise_grad(s64 hash, f32 x, f32 y);
f32 noise_grad3(s64 hash, f32 x, f32 y, f32 z);

// About -1 to 1, and 0 at every integer lattice point. The reference algorithm at z = 0.
f32 noise2(f32 x, f32 y);
// Lane i is noise2(x[i], y).
f32x4 noise2x4(const f32x4& x, f32 y);
// The three-dimensional reference algorithm; nothing in the server calls it.
f32 noise(f32 x, f32 y, f32 z);

// Each value times s.
f32x4 scale4(const f32x4& values, f32 s);
