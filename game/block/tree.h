// Tree: a block felled by elf workers; once worked out it turns into logs for the player who
// felled it. Touched by the thread that owns its chunk.
#pragma once

#include "game/block/block.h"

struct Tree : Block {
    s64 material = 64;                 // logs it yields when felled
    player_id economic_producer_id{};  // the player credited with its output, 0 until worked out

    constexpr Tree() : Block(BLOCK_TYPE::TREE) { health = 100; }
};
constexpr auto describe(Tag<Tree>) {
    return record("Tree", base<Block>("block"), member("material", &Tree::material),
                  member("economic_producer_id", &Tree::economic_producer_id, NoNetworking));
}
