// Bush: a berry bush that grows on its own and is gathered by elf workers. Touched by the thread
// that owns its chunk.
#pragma once

#include <boost/describe/enum.hpp>

#include "game/block/block.h"

// Shares its values with WHEAT_STATE.
enum class BUSH_STATE : u8 {
    NONE = 0,
    IDLE = 1,
    GROWING = 2,
    GROWN = 3,
};
BOOST_DESCRIBE_ENUM(BUSH_STATE, NONE, IDLE, GROWING, GROWN)

struct Bush : Block {
    BUSH_STATE bushstate = BUSH_STATE::GROWING;
    f32 growthprogress = 0;  // 0.0 to 1.0
    s64 material = 64;       // what it still yields

    constexpr Bush() : Block(BLOCK_TYPE::BUSH) { health = 100; }
};
constexpr auto describe(Tag<Bush>) {
    return record("Bush", base<Block>("block"), member("bushstate", &Bush::bushstate),
                  member("growthprogress", &Bush::growthprogress), member("material", &Bush::material));
}
