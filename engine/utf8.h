// UTF-8 validity: whether outside text (a user name, a contract term) is well-formed UTF-8 that a
// UTF-8 database column holds exactly. Stateless; any thread may call.
#pragma once

#include <optional>
#include <string_view>

#include "engine/types.h"

// The number of code points, or none when the text is not well-formed UTF-8: a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate (U+D800 to U+DFFF) or a value past
// U+10FFFF. A byte 0 is a well-formed code point; callers that store text refuse it themselves.
std::optional<s64> utf8_code_point_count(std::string_view text);
