// Wheat: a field that elf workers sow and reap, growing on its own in between. Touched by the
// thread that owns its chunk.
#pragma once

#include <boost/describe/enum.hpp>

#include "game/block/block.h"

// Shares its values with BUSH_STATE.
enum class WHEAT_STATE : u8 {
    NONE = 0,
    IDLE = 1,
    GROWING = 2,
    GROWN = 3,
};
BOOST_DESCRIBE_ENUM(WHEAT_STATE, NONE, IDLE, GROWING, GROWN)

struct Wheat : Block {
    WHEAT_STATE wheatstate = WHEAT_STATE::NONE;
    f32 growthprogress = 0;  // 0.0 to 1.0

    constexpr Wheat() : Block(BLOCK_TYPE::WHEAT) {}
};
constexpr auto describe(Tag<Wheat>) {
    return record("Wheat", base<Block>("block"), member("wheatstate", &Wheat::wheatstate),
                  member("growthprogress", &Wheat::growthprogress));
}
