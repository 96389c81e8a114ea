// Wall: a block kind with nothing of its own. Touched by the thread that owns its chunk.
#pragma once

#include "game/block/block.h"

struct Wall : Block {
    constexpr Wall() : Block(BLOCK_TYPE::WALL) {}
};
constexpr auto describe(Tag<Wall>) {
    return record("Wall", base<Block>("block"));
}
