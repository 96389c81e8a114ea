// Door: a block kind with nothing of its own. Touched by the thread that owns its chunk.
#pragma once

#include "game/block/block.h"

struct Door : Block {
    constexpr Door() : Block(BLOCK_TYPE::DOOR) {}
};
constexpr auto describe(Tag<Door>) {
    return record("Door", base<Block>("block"));
}
