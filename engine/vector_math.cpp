#include "engine/vector_math.h"

#include <cmath>

#include "engine/format.h"

f32 length(vec2 v) {
    f32 sum = v.x * v.x + v.y * v.y;
    return static_cast<f32>(std::sqrt(static_cast<f64>(sum)));
}

f32 distance(vec2 a, vec2 b) {
    return length(b - a);
}

vec2 korbu_normalize(vec2 v, f32 epsilon, vec2 fallback) {
    f32 len = length(v);
    if (len <= epsilon) return fallback;
    f32 reciprocal = 1.0f / len;
    return {v.x * reciprocal, v.y * reciprocal};
}

void append_argument(std::string& out, vec2 v) {
    format_into(out, "(%, %)", v.x, v.y);
}

void append_argument(std::string& out, vec2l v) {
    format_into(out, "(%, %)", v.x, v.y);
}
