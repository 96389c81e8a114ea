// Stored ranges: the values play keeps each stored member in, for the readers that restore a row.
// A value outside them was never written by the game (a damaged or hand-edited row) and would hold
// a rule up for ever: a progress or growth below 0 never reaches 1, a work ability of 0 never ends
// its work, a name past the wire's string bound cannot be sent to any client. The reader sets such
// a row aside, naming the member this gives.
//
// Pure functions of the record; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/types.h"

struct Block;
struct Bush;
struct Wheat;
struct Workshop;
struct Elf;

// Abilities start at 1 and no rule raises them. A thousand times the default already ends every
// work in its first step, so nothing past it is any faster, while the work's integer sums stay far
// from their range.
inline constexpr s32 elf_ability_max = 1000;

// The first member out of its range, with its value as text.
struct OutOfPlay {
    std::string_view field;
    std::string value;
};

// A build progress in [0, 1]: placed at 0, worked up to 1 and held there.
std::optional<OutOfPlay> stored_value_out_of_play(const Block& block);
// Each kind's own members, after its block's: growth in [0, 1], a craft's progress in [0, 1].
std::optional<OutOfPlay> stored_value_out_of_play(const Bush& bush);
std::optional<OutOfPlay> stored_value_out_of_play(const Wheat& wheat);
std::optional<OutOfPlay> stored_value_out_of_play(const Workshop& workshop);
// Every ability within [1, elf_ability_max], and a name no longer than a packet's string.
std::optional<OutOfPlay> stored_value_out_of_play(const Elf& elf);
