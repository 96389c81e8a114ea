// Number text shared by JSON and the log: plain decimals, at most six digits after the point, no
// trailing zeros, never an exponent. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "engine/types.h"

// Appends the text of a value; rounds half away from zero at the sixth decimal. A NaN is "NaN", an
// infinity "Infinity" or "-Infinity".
void append_number_text(std::string& out, f64 value);

struct NumberRead {
    f64 value = 0;
    bool ok = false;
    std::string_view rest;
};
// Reads a number at the start of `text` (whitespace already skipped).
NumberRead read_number_text(std::string_view text);

struct FloatClass {
    bool is_nan = false;
    bool is_infinite = false;
    bool is_negative = false;
};
FloatClass float_special_classify(f64 value);
FloatClass float_special_classify(f32 value);
